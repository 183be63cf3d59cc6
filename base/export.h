#pragma once

// Marks an entry point of a shared library, plug-in or driver. All else in a module is hidden.
#define QM_EXPORT extern "C" __attribute__((visibility("default")))
