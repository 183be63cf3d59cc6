#pragma once

#include <cstdint>

#include "base/export.h"
#include "base/status.h"

// The machine's network-independent connection library (module NWIAPI), which programs load by
// name. A network's workstation software registers itself here once the machine runs; the
// enumeration and connection calls find the networks of the machine by these registrations.
//
// A registration is kept in the user profile, application "NWIAPI": the network's name is the
// key and its worker's name the value, so that it holds for every process of the machine and
// for as long as the machine exists. Registering a network again replaces its worker.

// Registers `network` (such as "Quillmesh") with the program that works for it (such as
// "QMWORKER"). Both are names of 1 to 255 characters; ERROR_INVALID_PARAMETER otherwise, or
// the profile's error.
QM_EXPORT qm::Status NetworkRegisterNetwork(const char* worker, const char* network);

namespace qm::nwiapi {

constexpr const char* kApplication = "NWIAPI";
constexpr size_t kMaxName = 255;

}  // namespace qm::nwiapi
