// The library of the DEVICE=QMVOICE.SYS [pcm] line: a voice card in each DOS session of the
// process, on the named ALSA pcm ("default" without one).

#include "platform/dos/virtual_driver.h"
#include "platform/dos/voice/voice_card.h"

QM_EXPORT qm::Status QmVirtualDriverEntry(qm::dos::VirtualDriverHost& host,
                                          const std::vector<std::string>& arguments) {
  return qm::dos::StartVoiceCard(host, arguments);
}
