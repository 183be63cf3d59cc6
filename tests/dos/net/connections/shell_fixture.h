#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/net/system/dos.h"
#include "platform/dos/session.h"

// A DOS session whose INT 21h answers the calls of drives and redirections as the test says:
// the redirection list, the drive information, and the calls of another network's shell.
// Everything else goes on to DOS.
namespace qm::net {

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<dos::Session>> made = dos::Session::Create(false);
    ASSERT_TRUE(made.ok()) << made.status();
    session_ = std::move(*made);
    dos_ = std::make_unique<Dos>(*session_);
    const FarPointer dos_vector = session_->Vector(0x21);
    Result<FarPointer> site =
        session_->AddBreakpoint([this, dos_vector](dos::Session& session, Registers& r) {
          calls.push_back(r.ax);
          const auto answer = answers.find(r.ax);
          const auto by_ah = answers.find(static_cast<uint16_t>(r.ah() << 8));
          if (answer != answers.end()) {
            answer->second(r);
          } else if (by_ah != answers.end()) {
            by_ah->second(r);
          } else {
            static_cast<void>(session.Call(dos_vector, r));
          }
        });
    ASSERT_TRUE(site.ok());
    session_->SetVector(0x21, *site);
  }

  // The string at a register pair.
  std::string At(uint16_t segment, uint16_t offset) {
    return std::string(session_->memory().String({offset, segment}).value_or(""));
  }
  void Put(FarPointer at, std::string_view text) {
    std::string with_nul(text);
    with_nul.push_back('\0');
    ASSERT_TRUE(session_->memory().Put(at, AsBytes(with_nul)));
  }

  // The redirection list that 5F02h (or 5F8Ah) gives: BL, local name and network name.
  struct Entry {
    uint8_t type;
    std::string local, network;
  };
  void ListRedirections(uint16_t ax, const std::vector<Entry>& entries, uint16_t end = 18) {
    answers[ax] = [this, entries, end](Registers& r) {
      if (r.bx >= entries.size()) return r.Fail(end);
      const Entry& entry = entries[r.bx];
      Put({r.si, r.ds}, entry.local);
      Put({r.di, r.es}, entry.network);
      r.set_bl(entry.type);
      r.Succeed();
    };
  }
  // What 4409h says of each drive from A:; drives beyond fail with error 15.
  void DriveAnswers(uint8_t count, const std::vector<uint16_t>& information) {
    answers[0x0E00] = [count](Registers& r) { r.set_al(count); };
    answers[0x1900] = [](Registers& r) { r.set_al(2); };
    answers[0x4409] = [information](Registers& r) {
      const size_t drive = r.bl() - 1u;
      if (drive >= information.size()) return r.Fail(15);
      r.dx = information[drive];
      r.Succeed();
    };
  }

  std::unique_ptr<dos::Session> session_;
  std::unique_ptr<Dos> dos_;
  std::map<uint16_t, std::function<void(Registers&)>> answers;
  std::vector<uint16_t> calls;
};

}  // namespace qm::net
