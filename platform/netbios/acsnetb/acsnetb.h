#pragma once

#include <cstdint>

#include "base/export.h"
#include "platform/netbios/ncb.h"

// The operating system's NetBIOS call (module ACSNETB). Each process that calls it has one
// context of its own on the machine of QMESH_MACHINE.
//
// Submits a command and returns its immediate return code; a no-wait command (command bit 0x80)
// completes later through its completion code and post routine.
QM_EXPORT uint16_t NETBIOS(qm::netbios::Ncb* ncb);
