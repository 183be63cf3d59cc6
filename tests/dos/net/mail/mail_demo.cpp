// NET's main menu on a terminal against a scripted mail server, for looking at the mail
// screens by hand:
//   QMTMAIL [--user NAME] [--mono]
// A peer "PEER" with a few mails and a workstation on its network are started; NET runs in a
// DOS session of the workstation, logged in to \\PEER as NAME (ANNA by default; MAILER has the
// M privilege). Drive T: is the host's /tmp. "ended" is printed once everything has stopped.

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/text.h"
#include "dos/net/frame/program.h"
#include "dos/net/servers/calls.h"
#include "platform/dos/session.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/support/snb_peer.h"

namespace {

using qm::test::SnbPeer;

SnbPeer::Job Mail(uint16_t number, std::string_view from, std::string_view to,
                  std::string_view comment, std::string_view data, bool voice = false) {
  SnbPeer::Job job = SnbPeer::Job::Mail(number, 100u + number, from, to, data);
  job.entry.QE_comment.Assign(comment);
  job.entry.QE_date = qm::os2::PackedDate::From(2026, 12, 30);
  job.entry.QE_time = qm::os2::PackedTime::From(9, 15, 0);
  if (voice) job.entry.QE_output_control = qm::kQueueVoiceMail;
  return job;
}

SnbPeer::Script MailServer() {
  SnbPeer::Script script;
  script.accounts = {SnbPeer::Account("ANNA", 0), SnbPeer::Account("BERT", 0),
                     SnbPeer::Account("CARL", 0), SnbPeer::Account("MAILER", qm::kPrivilegeM)};
  script.password = "SECRET";
  script.resources = {{.name = "DATA", .description = "Shared files"},
                      {.name = "@MAIL", .kind = SnbPeer::kMailResource, .description = "Mail"}};
  script.time = {.TB_year = 2026, .TB_day = 30, .TB_month = 12, .TB_minutes = 40, .TB_hour = 9};
  script.queue = {
      Mail(1, "BERT", "ANNA", "Lunch on Friday?", "Shall we have lunch on Friday?\r\n-- Bert\r\n"),
      Mail(2, "ANNA", "BERT", "Re: the report", "The report is on DATA.\r\n"),
      Mail(3, "CARL", "*", "Server down at six", "The server goes down at six.\r\n"),
      Mail(4, "BERT", "ANNA", "A spoken note", std::string(4000, '\x80'), true),
      Mail(5, "CARL", "BERT", "Between others", "Not for Anna.\r\n"),
  };
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  std::string user = "ANNA";
  bool mono = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) user = argv[++i];
    if (std::strcmp(argv[i], "--mono") == 0) mono = true;
  }
  {
    SnbPeer peer(MailServer());
    if (!peer.failure().empty()) {
      std::fprintf(stderr, "%s\n", peer.failure().c_str());
      return 1;
    }
    qm::test::TestMachine workstation({.name = "WS1", .port_base = peer.port_base()});
    if (workstation.Up().exit_code != 0) {
      std::fprintf(stderr, "%s\n", workstation.Log().c_str());
      return 1;
    }
    ::setenv("QMESH_MACHINE", workstation.directory().c_str(), 1);
    qm::os2::SetMachineDirectory(workstation.directory());
    const std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    if (qm::os2::MapDrive('N', own) != qm::NO_ERROR ||
        qm::os2::MapDrive('T', "/tmp") != qm::NO_ERROR) {
      return 1;
    }
    qm::Result<std::unique_ptr<qm::dos::Session>> session = qm::dos::Session::Create(true);
    if (!session.ok() || (*session)->SetProgramPath("N:\\NET") != qm::NO_ERROR ||
        (mono && (*session)->SetCommandTail(" M") != qm::NO_ERROR)) {
      return 1;
    }
    {
      auto program = std::make_unique<qm::net::Program>(**session);
      qm::net::Dos& dos = program->net().dos;
      if (qm::net::Login(dos, qm::Concat("\\\\PEER\\", user), "SECRET", 0xFF) != 0) return 1;
      program->Start();
      program->RunMainMenu();
      program->Finish();
      static_cast<void>(qm::net::Logout(dos, "\\\\PEER"));
    }
  }
  std::printf("ended\n");
  return 0;
}
