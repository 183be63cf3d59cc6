#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"

// The desktop's clipboard for the private formats: a block in its format beside the text.
namespace qm::netadmin {

// Empties the clipboard and puts both; an error when the clipboard did not take them.
Status PutClipboard(std::string_view format, const ByteVector& block, const std::string& text);
bool ClipboardHas(std::string_view format);
// The block in the format; none when the clipboard holds none.
std::optional<ByteVector> ClipboardBlock(std::string_view format);

}  // namespace qm::netadmin
