#include "dos/net/frame/file_text.h"

#include <algorithm>

#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr uint32_t kChunkOffset = 2048;
constexpr uint16_t kChunk = 2048;

}  // namespace

DosResult<std::string> ReadText(Dos& dos, uint16_t handle, size_t limit, bool strict) {
  const FarPointer buffer = dos.scratch() + kChunkOffset;
  std::string text;
  while (text.size() < limit || strict) {
    const DosResult<uint16_t> got = dos.Read(handle, buffer, kChunk);
    if (!got.ok()) return {.error = got.error};
    if (got.value == 0) break;
    if (text.size() + got.value > limit && strict) return {.error = dos::kDosNoMemory};
    std::optional<MutableBytes> bytes = dos.At(buffer, got.value);
    if (!bytes) return {.error = dos::kDosInvalidBlock};
    const std::string_view piece = AsText(*bytes);
    text.append(piece.substr(0, limit - text.size()));
  }
  return {std::move(text), kNoDosError};
}

DosError WriteText(Dos& dos, uint16_t handle, std::string_view text) {
  const FarPointer buffer = dos.scratch() + kChunkOffset;
  while (!text.empty()) {
    const auto count = static_cast<uint16_t>(std::min<size_t>(text.size(), kChunk));
    std::optional<MutableBytes> bytes = dos.At(buffer, count);
    if (!bytes) return dos::kDosInvalidBlock;
    CopyBytes(AsBytes(text.substr(0, count)), *bytes);
    const DosResult<uint16_t> written = dos.Write(handle, buffer, count);
    if (!written.ok()) return written.error;
    if (written.value != count) return dos::kDosGeneralFailure;
    text.remove_prefix(count);
  }
  return kNoDosError;
}

}  // namespace qm::net
