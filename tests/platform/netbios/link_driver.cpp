// A link driver for the tests, loaded by qmeshd from DEVICE=QMTNBLINK.SYS: it reaches NETBIOS$
// through its inter-driver entry, as the system's link driver does in its other mode.
//   IoCtl 0x80/1, data = a name (16 bytes): claim adapter 0, add the name and LISTEN on it.
//   IoCtl 0x80/2: wait for the caller, receive one message and answer "echo:" and the message;
//   the data that comes back is the message.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/netbios/faces.h"
#include "platform/netbios/ncb.h"
#include "platform/os2/driver.h"

namespace {

using namespace qm;
using namespace qm::netbios;
using namespace std::chrono_literals;

struct Link : NetbiosCompletion {
  NetbiosDriverEntry* netbios = nullptr;
  std::mutex mutex;
  std::condition_variable completed_one;
  std::set<uint16_t> done;  // words of the commands that have completed
  uint16_t handle = 0;
  Ncb add, listen, receive, send;
  uint8_t room[64] = {};
  std::string answer;

  Link() {
    completed = [](NetbiosCompletion* self, uint16_t word, Ncb*) {
      Link& link = *static_cast<Link*>(self);
      const std::lock_guard lock(link.mutex);
      link.done.insert(word);
      link.completed_one.notify_all();
    };
  }

  // Gives a command to NETBIOS$ with `word`, and waits for its completion.
  uint8_t Run(Ncb& ncb, uint16_t word, bool wait = true) {
    ncb.command |= kNoWait;
    ncb.driver_post = {word, handle};
    if (const uint8_t code = netbios->submit(netbios, &ncb)) return code;
    if (!wait) return kGood;
    return Wait(ncb, word);
  }
  uint8_t Wait(Ncb& ncb, uint16_t word) {
    std::unique_lock lock(mutex);
    if (!completed_one.wait_for(lock, 10s, [&] { return done.contains(word); })) return 0xFF;
    return ncb.retcode;
  }

  Status Claim(std::string_view name) {
    Ncb reset;
    reset.command = kReset;
    char device[] = "QMTLINK$";
    reset.buffer = reinterpret_cast<uint8_t*>(device);
    if (netbios->submit(netbios, &reset) != kGood) return ERROR_GEN_FAILURE;
    handle = reset.driver_post.handle;
    add = Ncb();
    add.command = kAddName;
    std::memcpy(add.name, name.data(), 16);
    if (Run(add, 1) != kGood) return ERROR_GEN_FAILURE;
    listen = Ncb();
    listen.command = kListen;
    std::memcpy(listen.name, name.data(), 16);
    std::memset(listen.callname, ' ', 16);
    listen.callname[0] = '*';
    return Run(listen, 2, false) == kGood ? NO_ERROR : ERROR_GEN_FAILURE;
  }

  Status Echo(MutableBytes data, uint32_t* data_length) {
    if (Wait(listen, 2) != kGood) return ERROR_GEN_FAILURE;
    receive = Ncb();
    receive.command = kReceive;
    receive.lsn = listen.lsn;
    receive.buffer = room;
    receive.length = sizeof room;
    if (Run(receive, 3) != kGood) return ERROR_GEN_FAILURE;
    const std::string message(reinterpret_cast<char*>(room), receive.length);
    answer = "echo:" + message;
    send = Ncb();
    send.command = kSend;
    send.lsn = listen.lsn;
    send.buffer = reinterpret_cast<uint8_t*>(answer.data());
    send.length = static_cast<uint16_t>(answer.size());
    if (Run(send, 4) != kGood) return ERROR_GEN_FAILURE;
    if (data_length) *data_length = static_cast<uint32_t>(CopyBytes(AsBytes(message), data));
    return NO_ERROR;
  }
};

class LinkInstance final : public os2::DeviceInstance {
 public:
  explicit LinkInstance(Link& link) : link_(link) {}
  Status IoCtl(uint32_t category, uint32_t function, MutableBytes, uint32_t*, MutableBytes data,
               uint32_t* data_length) override {
    if (category != 0x80) return ERROR_INVALID_FUNCTION;
    if (function == 1 && data.size() >= 16) {
      return link_.Claim({reinterpret_cast<const char*>(data.data()), 16});
    }
    if (function == 2) return link_.Echo(data, data_length);
    return ERROR_INVALID_FUNCTION;
  }

 private:
  Link& link_;
};

class LinkDevice final : public os2::Device {
 public:
  std::string_view name() const override { return "QMTLINK$"; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller&, uint32_t) override {
    return std::unique_ptr<os2::DeviceInstance>(new LinkInstance(link_));
  }
  void* InterDriverEntry() override { return static_cast<NetbiosCompletion*>(&link_); }
  Link link_;
};

}  // namespace

Result<os2::LoadedDriver> QmDriverEntry(os2::DriverHost& host, const std::vector<std::string>&) {
  os2::Device* netbios = host.FindDevice("NETBIOS$");
  if (!netbios || !netbios->InterDriverEntry()) return ERROR_DEV_NOT_EXIST;
  auto device = std::make_unique<LinkDevice>();
  device->link_.netbios = static_cast<NetbiosDriverEntry*>(netbios->InterDriverEntry());
  os2::LoadedDriver loaded;
  loaded.devices.push_back(std::move(device));
  return loaded;
}
