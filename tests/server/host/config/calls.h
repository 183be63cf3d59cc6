#pragma once

#include <cstddef>
#include <cstdint>

#include "base/export.h"

// What the test modules were asked to do, in order, kept by the library QMTCALLS, which the
// test program and every test module share. Thread-safe.
QM_EXPORT void QmtRecord(const char* line);
QM_EXPORT size_t QmtCallCount();
QM_EXPORT const char* QmtCallAt(size_t index);  // valid until QmtClear
QM_EXPORT void QmtClear();
// What a module's entry answers to a request type or print function (0 unless set).
QM_EXPORT void QmtSetAnswer(const char* module, uint32_t kind, uint32_t answer);
QM_EXPORT uint32_t QmtAnswer(const char* module, uint32_t kind);
// Milliseconds that each request entry spends inside its module (0 unless set).
QM_EXPORT void QmtSetDwell(uint32_t milliseconds);
QM_EXPORT uint32_t QmtDwell();
