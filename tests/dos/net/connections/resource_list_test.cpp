#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "dos/net/connections/resource_list.h"

namespace qm::net {
namespace {

std::array<uint8_t, kResourceInformation> Information(uint16_t rights, std::string_view description,
                                                      uint16_t kind, uint8_t sub_kind) {
  std::array<uint8_t, kResourceInformation> reply{};
  reply[0] = static_cast<uint8_t>(rights);
  reply[1] = static_cast<uint8_t>(rights >> 8);
  std::copy(description.begin(), description.end(), reply.begin() + 2);
  reply[154] = static_cast<uint8_t>(kind);
  reply[155] = static_cast<uint8_t>(kind >> 8);
  reply[172] = sub_kind;
  return reply;
}

TEST(ResourceList, TakesTheInformationThatTheServerFilled) {
  auto reply = Information(0xC000, "The laser printer   ", 3, 1);
  const SharedResource laser = ResourceOf("@LASER", reply, kResourceInformation);
  EXPECT_EQ(laser.description, "The laser printer");
  EXPECT_EQ(laser.rights, 0xC000);
  EXPECT_EQ(laser.kind, 3);
  EXPECT_EQ(laser.sub_kind, 1);
  // A directory's reply ends behind its description: what lies further is not its kind.
  const SharedResource data = ResourceOf("DATA", reply, 66);
  EXPECT_EQ(data.kind, 0);
  EXPECT_EQ(data.sub_kind, 0);
  // A device whose record names another server.
  reply[66] = '\\';
  reply[67] = '\\';
  EXPECT_EQ(ResourceOf("@FAR", reply, kResourceInformation).kind, kOtherServer);
}

TEST(ResourceList, AdmitsByKindSubKindAndEveryRight) {
  const ResourceFilter jobs = PrintJobFilter();
  const ResourceFilter screens{.kinds = {kScreenDevice}, .sub_kind = 1, .rights = 0x8000};
  // Any screen, but only a keyboard of sub-kind 0.
  const ResourceFilter written{
      .kinds = {kKeyboardDevice, kScreenDevice}, .sub_kind = 0, .sub_kind_of = kKeyboardDevice};
  const struct {
    const ResourceFilter& filter;
    SharedResource resource;
    bool admitted;
  } cases[] = {
      {jobs, {.kind = 0}, true},
      {jobs, {.kind = 8}, true},
      {jobs, {.kind = kSpoolerQueue}, true},
      {jobs, {.kind = kOtherServer}, true},
      {jobs, {.kind = kAnyDevice}, true},
      {jobs, {.kind = 9}, false},
      {jobs, {.kind = kScreenDevice}, false},
      {jobs, {.kind = kKeyboardDevice}, false},
      {screens, {.kind = kScreenDevice, .sub_kind = 1, .rights = 0xC000}, true},
      {screens, {.kind = kScreenDevice, .sub_kind = 0, .rights = 0x8000}, false},
      {screens, {.kind = kScreenDevice, .sub_kind = 1, .rights = 0x4000}, false},
      {written, {.kind = kKeyboardDevice, .sub_kind = 0}, true},
      {written, {.kind = kKeyboardDevice, .sub_kind = 1}, false},
      {written, {.kind = kScreenDevice, .sub_kind = 1}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Admits(c.filter, c.resource, true), c.admitted) << c.resource.kind;
  }
  // Rights that a server of another kind does not tell are not asked for.
  EXPECT_TRUE(Admits(screens, {.kind = kScreenDevice, .sub_kind = 1}, false));
}

// A share list reply: result, base, count, then entries of 20 bytes.
struct ShareReply {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kShareListSize);
  void Word(size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Entry(size_t index, std::string_view name, uint16_t type, uint16_t remark) {
    const size_t at = 8 + index * 20;
    std::copy(name.begin(), name.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    Word(at + 14, type);
    Word(at + 16, remark);
  }
};

TEST(ResourceList, ReadsAShareListWithinItsBuffer) {
  constexpr uint16_t kBase = 0x1000;
  ShareReply reply;
  reply.Word(2, kBase);
  reply.Word(4, 4);
  reply.Entry(0, "PUBLIC", 0, kBase + 200);
  reply.Entry(1, "ADMIN$", 0, kBase + 200);
  reply.Entry(2, "LASER", 1, kBase + 300);
  // A remark pointer beyond the buffer, and one below the base.
  reply.Entry(3, "OTHER", 0, kBase + kShareListSize);
  std::string_view remark = "Programs for everybody";
  std::copy(remark.begin(), remark.end(), reply.bytes.begin() + 200);
  std::vector<SharedResource> directories = SharesOf(reply.bytes, true);
  ASSERT_EQ(directories.size(), 2u);
  EXPECT_EQ(directories[0].name, "PUBLIC");
  EXPECT_EQ(directories[0].description, remark);
  EXPECT_EQ(directories[1].name, "OTHER");
  EXPECT_EQ(directories[1].description, "");
  std::vector<SharedResource> devices = SharesOf(reply.bytes, false);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "LASER");
  EXPECT_EQ(devices[0].kind, kOtherServer);

  // A count far beyond the buffer reads the entries that are in it and no further.
  reply.Word(4, 0xFFFF);
  reply.Entry(868, "LAST", 0, 0);
  EXPECT_EQ(SharesOf(reply.bytes, true).back().name, "LAST");
  // A failed reply lists nothing.
  reply.Word(0, 5);
  EXPECT_TRUE(SharesOf(reply.bytes, true).empty());
  EXPECT_TRUE(SharesOf(Bytes(reply.bytes).first(4), true).empty());
}

}  // namespace
}  // namespace qm::net
