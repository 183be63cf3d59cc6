// ACSNETB: the operating system's NetBIOS call for programs.

#include "platform/netbios/acsnetb/acsnetb.h"

#include "platform/netbios/faces.h"

QM_EXPORT uint16_t NETBIOS(qm::netbios::Ncb* ncb) { return qm::netbios::SubmitForProcess(ncb); }
