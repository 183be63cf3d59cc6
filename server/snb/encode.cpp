/*
 * Turns a completed request block into the reply for its command. Session::Encode looks the
 * command up in the table, lets its encoder fill an Encoding, and then adds the first e.length
 * bytes of the buffer unless the encoder has set e.handled. StartReply builds the common header
 * that encoders start from, and SetError fills that header's error fields.
 */
#include <algorithm>
#include <cstring>

#include "platform/os2/errors.h"
#include "server/snb/commands.h"
#include "server/snb/handlers.h"

namespace qm::snb {

// Leaves the header untouched on success, so the caller must have cleared it first. The extra byte
// is kept only when DosErrClass knows the error.
void SetError(SnbReplyHeader& header, Status result, uint8_t extra) {
  if (result == NO_ERROR) return;
  header.error = static_cast<uint16_t>(result);
  uint32_t error_class = 0;
  uint32_t action = 0;
  uint32_t locus = 0;
  if (os2::DosErrClass(result, &error_class, &action, &locus) == NO_ERROR) {
    header.error_class = static_cast<uint8_t>(error_class);
    header.action = static_cast<uint8_t>(action);
    header.locus = static_cast<uint8_t>(locus);
    header.error_extra = extra;
  } else {
    header.error_class = kDefaultErrorClass;
    header.action = kDefaultErrorAction;
    header.locus = kDefaultErrorLocus;
    header.error_extra = 0;
  }
}

// Unlike SetError, gives each error the same class, action and locus.
void SetDecodeError(SnbReplyHeader& header, Status error) {
  header.error = static_cast<uint16_t>(error);
  header.error_class = kDecodeErrorClass;
  header.action = kDecodeErrorAction;
  header.locus = kDecodeErrorLocus;
  header.error_extra = 0;
}

void StartReply(Encoding& e) {
  auto* header = reinterpret_cast<SnbReplyHeader*>(e.out.data());
  std::fill_n(e.out.begin(), kBareReplySize, 0);
  const Session::Pending& pending = e.session.pending();
  header->signature = kSignature;
  std::memcpy(header->echo.data(), &pending.header.zero, header->echo.size());
  header->command = static_cast<uint8_t>(pending.command | kReplyBit);
  SetError(*header, e.result, static_cast<uint8_t>(e.sxb.dwErrorExtra));
}

Reply Session::Encode(core::SXB& sxb) {
  namespace flag = core::sxb_flag;
  if (sxb.dwFlags & flag::kNoReply) return {};
  const CommandEntry& command = CommandOf(pending_.command);
  Encoding e{*this, sxb, out_, static_cast<Status>(sxb.dwResult)};
  // After a failure the encoder runs only for commands with ownLayout; the others get the bare
  // header.
  if ((e.result == NO_ERROR || command.ownLayout) && command.encode != nullptr) {
    e.length = command.replyLength;
    command.encode(e);
  } else {
    StartReply(e);
  }
  // A path on another server's resource: the reply tells the client where it is.
  if ((sxb.dwFlags & flag::kOtherServer) && sxb.pScratch == scratch_.data()) {
    const auto* text = reinterpret_cast<const char*>(scratch_.data());
    const size_t length = strnlen(text, scratch_.size());
    // The text must end inside the scratch buffer; the reply buffer always holds it.
    if (length < scratch_.size()) {
      StartReply(e);
      std::memcpy(out_.data() + kBareReplySize, text, length + 1);
      e.length = kBareReplySize + length + 1;
      // Undoes what the command's encoder chose, so that only this reply goes out.
      e.handled = false;
      e.reply = {};
    }
  }
  if (!e.handled) e.reply.Add(Bytes(out_).first(e.length));
  return e.reply;
}

}  // namespace qm::snb
