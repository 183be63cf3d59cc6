// Remote despoolers: their registration, the state they report, the jobs they take, and the
// slots that their connections leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "base/text.h"
#include "client/api/records.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "tests/server/modules/print/print_rig.h"

namespace qm::test {
namespace {

using ::testing::SizeIs;

// The reply to request 14, laid over the bytes that the server writes. The four values at the end
// carry what Block sends, so a report of 11, 22, 33 and 44 must come back in value1 to value4 in
// that order.
struct ExtendedPrinter {
  Le16 next;
  uint8_t status;
  std::array<char, 8> name;
  Le16 value1;
  Le32 value2;
  Le32 value3;
  Le16 value4;
};
// The fields add up to 2 + 1 + 8 + 2 + 4 + 4 + 2 = 23, so the assertion holds only without
// padding. A padded layout would shift each field behind the gap away from the server's bytes.
static_assert(sizeof(ExtendedPrinter) == 23);

class Despoolers : public ::testing::Test {
 protected:
  // A fatal assertion inside Start ends only Start itself, so the check on the next line is what
  // stops the logins on a server that did not come up. Of the three users, ANN is the one without
  // the right to remote despooling.
  void SetUp() override {
    PrintServer::Start();
    ASSERT_FALSE(HasFatalFailure());
    admin = PrintServer::LoggedIn("ADMIN");
    ann = PrintServer::LoggedIn("ANN");
    desp = PrintServer::LoggedIn("DESP");
  }

  // Registers `name`; the slot's number, or 0 with the failure in `status`.
  static uint32_t Register(uint32_t caller, std::string_view name, Status* status = nullptr) {
    Le16 number;
    core::SXB sxb = PrintServer::Request(17, caller);
    // At most eight characters are copied and no terminator is added; a longer name is cut.
    std::memcpy(sxb.print.spooledFile.data(), name.data(), std::min<size_t>(name.size(), 8));
    sxb.print.reply = &number;
    const Status result = PrintServer::Send(sxb);
    if (status != nullptr) *status = result;
    // 0 can stand for failure because slot numbers start at 7. The number is read only after a
    // success, when the server has filled it in.
    return result == NO_ERROR ? uint32_t{number} : 0;
  }
  static Status Deregister(uint32_t caller, uint32_t slot) {
    core::SXB sxb = PrintServer::Request(18, caller);
    sxb.print.slot = slot;
    return PrintServer::Send(sxb);
  }
  // Reports a printer's state and name for a slot. The four values differ from one another, so
  // that a mix-up of fields shows when AskPrinter reads them back.
  static Status Block(uint32_t caller, uint32_t slot, uint8_t state, std::string_view name = "P1") {
    core::SXB sxb = PrintServer::Request(19, caller);
    sxb.print.slot = slot;
    sxb.print.state = state;
    std::memcpy(sxb.print.spooledFile.data(), name.data(), name.size());
    sxb.print.blockValues = {11, 22, 33, 44};
    return PrintServer::Send(sxb);
  }
  // Gives the slot a job by its number. The number 0xFFFF takes the slot's present job away again
  // and leaves the slot registered.
  static Status Assign(uint32_t caller, uint32_t slot, uint32_t job) {
    core::SXB sxb = PrintServer::Request(22, caller);
    sxb.print.slot = slot;
    sxb.print.index = job;
    return PrintServer::Send(sxb);
  }
  // What `number` means depends on the type: the tests use 6 to 10 with a job's number, and the
  // types up to 5 with a slot's number or with 0xFFFF for all printers.
  static Status Control(uint32_t caller, uint32_t type, uint32_t number) {
    core::SXB sxb = PrintServer::Request(10, caller);
    sxb.print.control = type;
    sxb.print.number = number;
    return PrintServer::Send(sxb);
  }
  // The reply is cleared first, so a refused request leaves zeros behind and not the answer of an
  // earlier call.
  static Status AskPrinter(uint32_t number, ExtendedPrinter* printer) {
    *printer = {};
    core::SXB sxb = PrintServer::Request(14, 0);
    sxb.print.printer = number;
    sxb.print.reply = printer;
    return PrintServer::Send(sxb);
  }
  // Reads the job's status from its queue entry. Flag 1 makes the server look the entry up by its
  // sequence number and not by a place in the queue. A failed request is reported and yields 0
  // from the cleared reply.
  static uint8_t EntryStatus(uint32_t caller, uint32_t job) {
    struct {
      Le16 next;
      QUEUE_ENTRY entry;
      std::array<uint8_t, 2> pad;
    } reply{};
    core::SXB sxb = PrintServer::Request(8, caller);
    sxb.dwFlags |= 1;
    sxb.print.sequence = job;
    sxb.print.reply = &reply;
    EXPECT_EQ(PrintServer::Send(sxb), NO_ERROR);
    return reply.entry.QE_status;
  }

  uint32_t admin = 0;
  uint32_t ann = 0;
  uint32_t desp = 0;
};

TEST_F(Despoolers, RegisteringAndReportingNeedRemoteDespooling) {
  Status status = NO_ERROR;
  EXPECT_EQ(Register(ann, "ANNS", &status), 0u);
  EXPECT_EQ(status, ERROR_NETWORK_ACCESS_DENIED);
  const uint32_t slot = Register(desp, "DESK");
  EXPECT_EQ(slot, 7u) << "the first number after the local ports";
  EXPECT_EQ(Block(ann, slot, 2), ERROR_NETWORK_ACCESS_DENIED);
  // With 0xFFFF no job has to exist, so the refusal can only come from the missing right.
  EXPECT_EQ(Assign(ann, slot, 0xFFFF), ERROR_NETWORK_ACCESS_DENIED);
  // The queue manager may register and report, but only for a slot of its own connection.
  EXPECT_EQ(Block(admin, slot, 2), ERROR_ACCESS_DENIED);
  // Slot 8 was never registered, and an empty slot gives a different error from a slot that
  // another connection owns.
  EXPECT_EQ(Block(desp, 8, 2), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Block(desp, slot, 2, "PRINTER1"), NO_ERROR);

  ExtendedPrinter printer;
  ASSERT_EQ(AskPrinter(slot, &printer), NO_ERROR);
  EXPECT_EQ(printer.status, 2);
  // Eight characters fill the field and leave no terminator, so the string is built with its
  // length given.
  EXPECT_EQ(std::string(printer.name.data(), 8), "PRINTER1");
  EXPECT_EQ(printer.value1, 11);
  EXPECT_EQ(printer.value2, 22u);
  EXPECT_EQ(printer.value3, 33u);
  EXPECT_EQ(printer.value4, 44);
  EXPECT_EQ(printer.next, 0xFFFF);
  // The local printers lead on to the slot.
  ASSERT_EQ(AskPrinter(3, &printer), NO_ERROR);
  // The chain goes from printer 3 straight to 7: the numbers between them belong to no printer and
  // are skipped.
  EXPECT_EQ(printer.next, slot);
}

TEST_F(Despoolers, EightSlotsEachUnderANameOfItsOwn) {
  for (uint32_t i = 0; i < 8; ++i) {
    // D0 gets slot 7 and D7 gets slot 14, which fills the table.
    EXPECT_EQ(Register(desp, Concat("D", std::to_string(i))), 7 + i);
  }
  Status status = NO_ERROR;
  EXPECT_EQ(Register(admin, "D9", &status), 0u);
  EXPECT_EQ(status, ERROR_NO_MORE_FILES);
  // Slot 10 is the one of D3, from the middle of the table, so the last line can tell a reused
  // number from an appended one.
  EXPECT_EQ(Deregister(desp, 10), NO_ERROR);
  // D1 still sits in slot 8. The name is refused although a slot is free and although the caller
  // is another connection, so names are unique over all connections.
  EXPECT_EQ(Register(admin, "D1", &status), 0u);
  EXPECT_EQ(status, ERROR_DUP_NAME);
  EXPECT_EQ(Register(admin, "D9"), 10u) << "the freed slot";
}

TEST_F(Despoolers, OnlyTheOwnerDeregistersAndTheSlotIsFreedWithItsJob) {
  const uint32_t job = PrintServer::Print(ann, "@LASER", "data");
  const uint32_t slot = Register(desp, "DESK");
  const uint32_t other = Register(admin, "OTHER");
  EXPECT_EQ(Assign(desp, slot, job), NO_ERROR);
  EXPECT_EQ(Deregister(admin, slot), ERROR_ACCESS_DENIED);
  // The refused deregistration must leave the slot's job in place, which this attempt by a second
  // slot shows.
  EXPECT_EQ(Assign(admin, other, job), ERROR_SHARING_VIOLATION) << "the job is taken";
  EXPECT_EQ(Deregister(desp, slot), NO_ERROR);
  EXPECT_EQ(Deregister(desp, slot), ERROR_INVALID_HANDLE);
  ExtendedPrinter printer;
  // The same empty slot is an invalid handle to the requests on slots but an invalid parameter to
  // a query for a printer.
  EXPECT_EQ(AskPrinter(slot, &printer), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Assign(admin, other, job), NO_ERROR) << "the assignment went with the slot";
}

TEST_F(Despoolers, ASlotHoldsOneJobAndShowsItsState) {
  const uint32_t job = PrintServer::Print(ann, "@LASER", "data");
  const uint32_t first = Register(desp, "FIRST");
  const uint32_t second = Register(desp, "SECOND");
  EXPECT_EQ(Assign(desp, first, 9999), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Assign(desp, first, job), NO_ERROR);
  EXPECT_EQ(Assign(desp, second, job), ERROR_SHARING_VIOLATION);
  core::SXB sxb = PrintServer::Request(13, 0);
  // Request 13 answers with a shorter record that has no name but shows the slot's job, at offset
  // 3.
  struct {
    Le16 next;
    uint8_t status;
    Le16 job;
    std::array<uint8_t, 12> values;
  } record{};
  sxb.print.printer = first;
  sxb.print.reply = &record;
  ASSERT_EQ(PrintServer::Send(sxb), NO_ERROR);
  EXPECT_EQ(record.job, job);
  // The first slot stays registered but gives up its job, and so the second may take it on the
  // next line.
  EXPECT_EQ(Assign(desp, first, 0xFFFF), NO_ERROR);
  EXPECT_EQ(Assign(desp, second, job), NO_ERROR);

  // Controls of the job change its state in the slot; a delete while the despooler prints it
  // only marks it, and the job stays for the despooler to finish.
  struct Case {
    uint32_t type;
    uint8_t status;
  };
  // The controls run one after the other on the same job, now held by the second slot. Each status
  // must replace the one before it, for example type 7 leaves 2 and type 8 then 3.
  for (const Case c : {Case{7, 2}, Case{8, 3}, Case{9, 8}, Case{10, 4}, Case{6, 5}}) {
    EXPECT_EQ(Control(admin, c.type, job), NO_ERROR) << c.type;
    EXPECT_EQ(EntryStatus(admin, job), c.status) << c.type;
  }
  EXPECT_THAT(SpooledJobs(), SizeIs(1));
}

TEST_F(Despoolers, PrinterControlsOfASlotSetItsStateAndAPauseOfAllKeepsIt) {
  const uint32_t slot = Register(desp, "DESK");
  struct Case {
    uint32_t type;
    uint8_t block;  // the despooler's report, 0 for none
    uint8_t state;
  };
  const Case cases[] = {
      {0, 0, 2}, {4, 0, 1}, {3, 0, 0x81}, {1, 0, 0}, {3, 0, 0}, {5, 0, 2}, {99, 0, 2},
  };
  ExtendedPrinter printer;
  // Each row starts from the state that the row before left, so their order matters. Type 3 turns
  // state 1 into 0x81, adding the high bit, but leaves state 0 as it is. The unknown type 99 is
  // refused and the 2 set by type 5 stays.
  for (const Case& c : cases) {
    const Status expected = c.type == 99 ? ERROR_INVALID_PARAMETER : NO_ERROR;
    EXPECT_EQ(Control(admin, c.type, slot), expected) << c.type;
    ASSERT_EQ(AskPrinter(slot, &printer), NO_ERROR);
    EXPECT_EQ(printer.status, c.state) << c.type;
  }
  // With all printers paused, the despooler's reports change nothing.
  EXPECT_EQ(Control(admin, 1, 0xFFFF), NO_ERROR);
  // The report is accepted without an error although it has no effect, so a despooler can't tell
  // from the status that the printers are paused.
  EXPECT_EQ(Block(desp, slot, 9), NO_ERROR);
  ASSERT_EQ(AskPrinter(slot, &printer), NO_ERROR);
  // The pause of all took the slot from 2 to 0, and the reported 9 did not replace it.
  EXPECT_EQ(printer.status, 0);
  EXPECT_EQ(Control(admin, 0, 0xFFFF), NO_ERROR);
  EXPECT_EQ(Block(desp, slot, 9), NO_ERROR);
  ASSERT_EQ(AskPrinter(slot, &printer), NO_ERROR);
  EXPECT_EQ(printer.status, 9);
}

TEST_F(Despoolers, ASlotGoesWithItsDespoolersConnection) {
  const uint32_t job = PrintServer::Print(ann, "@LASER", "data");
  // A second connection of the same user is used, so that `desp` outlives the disconnect and can
  // take the job at the end.
  const uint32_t gone = PrintServer::LoggedIn("DESP");
  const uint32_t slot = Register(gone, "GONE");
  ASSERT_NE(slot, 0u);
  EXPECT_EQ(Assign(gone, slot, job), NO_ERROR);
  EXPECT_EQ(PrintServer::Disconnect(gone), NO_ERROR);
  // A new connection may get the same handle; it owns nothing of the old one's.
  const uint32_t next = PrintServer::LoggedIn("DESP");
  // The error is the one for an empty slot, not the access error for a slot with another owner, so
  // the slot itself is gone.
  EXPECT_EQ(Block(next, slot, 2), ERROR_INVALID_HANDLE);
  ExtendedPrinter printer;
  EXPECT_EQ(AskPrinter(slot, &printer), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Register(next, "GONE"), slot) << "neither the name nor the slot is taken";
  const uint32_t other = Register(desp, "OTHER");
  EXPECT_EQ(Assign(desp, other, job), NO_ERROR) << "nor the job";
}

TEST_F(Despoolers, SwitchingRemoteDespoolingOffWaitsForTheLastDespooler) {
  const uint32_t slot = Register(desp, "DESK");
  // Only the option's bit is cleared here. Request 3 below makes the server go over its options
  // again.
  core::pKernInfo->dwOptions.fetch_and(~uint32_t{core::option::kRemotePrint});
  core::SXB reconfigure = PrintServer::Request(3, 0);
  EXPECT_EQ(PrintServer::Send(reconfigure), NO_ERROR);
  EXPECT_EQ(Block(desp, slot, 2), NO_ERROR) << "kept while a despooler is registered";
  EXPECT_EQ(Deregister(desp, slot), NO_ERROR);
  // The first reconfiguration found a registered despooler and kept the feature on, so it has to
  // be asked for once more now that the last one has left.
  reconfigure = PrintServer::Request(3, 0);
  EXPECT_EQ(PrintServer::Send(reconfigure), NO_ERROR);
  Status status = NO_ERROR;
  EXPECT_EQ(Register(desp, "DESK", &status), 0u);
  EXPECT_EQ(status, ERROR_FEATURE_OFF);
  // While the feature was on, an empty slot gave an invalid handle. The feature is now checked
  // before the slot.
  EXPECT_EQ(Deregister(desp, slot), ERROR_FEATURE_OFF);
  // And no job close tells despoolers any more.
  PrintServer::ClearNotices();
  PrintServer::Print(ann, "@LASER", "data");
  EXPECT_THAT(PrintServer::Notices({"NSNOTIFY 10"}), ::testing::IsEmpty());
}

}  // namespace
}  // namespace qm::test
