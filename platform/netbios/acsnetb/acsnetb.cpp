// ACSNETB: the operating system's NetBIOS call for programs. Each process that calls it has
// one context of its own on the machine of QMESH_MACHINE.

#include "base/export.h"
#include "platform/netbios/faces.h"
#include "platform/netbios/ncb.h"

// Submits a command and returns its immediate return code; a no-wait command (command bit
// 0x80) completes later through its completion code and post routine.
QM_EXPORT uint16_t NETBIOS(qm::netbios::Ncb* ncb) { return qm::netbios::SubmitForProcess(ncb); }
