#pragma once

#include <cstdint>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "platform/dos/memory.h"

// What a DOS program sees of the voice card's resident driver (QMVOICE, on the machine's sound
// device): the driver answers the multiplex interrupt INT 2Fh with an id between C0h and FFh;
// its installation check (AH = id, AL = 0) returns AL = FFh and CX:BX = its far entry point,
// behind the four bytes "VPID". The program far-calls the entry point with ES:BX at a request
// block, and the driver returns at once: the request runs in the background, its status byte
// 0xFF until it ends.
//
// Sound is 8-bit unsigned mono at 7,990 samples a second: a byte a sample, 7,990 bytes a
// second. With compression each sample is a 4-bit code (two a byte, the first in the low
// nibble), 3,995 bytes a second; see voice/adpcm.h.
namespace qm::dos {

#pragma pack(push, 1)
struct VoiceRequest {
  uint8_t command = 0;
  StoredFarPointer buffer;  // the data; for a cancel, the request to cancel
  Le16 count;
  Le16 done;                    // set by the driver
  StoredFarPointer completion;  // called with ES:BX at the request when it ends; 0 = none
  uint8_t channel = 0;          // not used by this card; a cancel copies it
  uint8_t status = 0;           // 0xFF running, 0 done, else one of the errors below
  Le16 compression;             // play, record, activation: 0 off, 1 on
  Le16 value;                   // of a control request
  uint8_t reserved[16] = {};    // request blocks stand 35 bytes apart
};
static_assert(sizeof(VoiceRequest) == 35);

// The reply of a query. Only the capabilities are fixed for every driver; the rest is this
// card's.
struct VoiceInformation {
  FixedText<8> name;      // "QMVOICE", blank-padded
  Le16 version;           // 0x0100
  Le16 rate;              // samples a second
  Le16 bytes_per_second;  // uncompressed
  Le16 compressed_bytes_per_second;
  Le16 release_delay;    // milliseconds (see kVoiceControl)
  FixedText<50> device;  // the sound device's name, NUL-padded
  uint8_t capabilities = 0;
};
static_assert(sizeof(VoiceInformation) == 69);
#pragma pack(pop)

constexpr char kVoiceMark[4] = {'V', 'P', 'I', 'D'};
constexpr uint8_t kFirstMultiplexId = 0xC0;

// Commands.
constexpr uint8_t kVoiceQuery = 0x00;
constexpr uint8_t kVoiceCancel = 0x03;
// The value is how many milliseconds the card keeps the sound device open after its last
// request ended (before that, a new request starts without opening it again). The buffer's
// bytes are not read.
constexpr uint8_t kVoiceControl = 0x04;
constexpr uint8_t kVoicePlay = 0x84;
// Plays `count` samples of silence: a cushion ahead of data that comes in small pieces.
constexpr uint8_t kVoicePlaybackStart = 0x85;
constexpr uint8_t kVoiceRecord = 0x86;
// Listens until a sample lies further than 255 - count from the middle (128); what follows,
// that sample first, is what the next recording gets.
constexpr uint8_t kVoiceActivation = 0x87;

// Status bytes.
constexpr uint8_t kVoiceRunning = 0xFF;
constexpr uint8_t kVoiceDone = 0;
constexpr uint8_t kVoiceCancelled = 1;
constexpr uint8_t kVoiceDeviceError = 2;  // the sound device failed or would not open
constexpr uint8_t kVoiceBadRequest = 3;   // unknown command, or a buffer outside the memory
constexpr uint8_t kVoiceNoDriver = 4;     // what a program answers itself without a driver

// Capability bits of the query's last byte.
constexpr uint8_t kVoiceCanPlay = 0x01;
constexpr uint8_t kVoiceCanRecord = 0x02;
constexpr uint8_t kVoiceCanChat = 0x04;

constexpr uint16_t kVoiceRate = 7990;
constexpr uint16_t kVoiceBytesPerSecond = 7990;
constexpr uint16_t kVoiceCompressedBytesPerSecond = 3995;

}  // namespace qm::dos
