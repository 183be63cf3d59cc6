// A DOS program that shows the "Voice Message Recorder" window of NET on a terminal, for looking
// at it by hand and for the terminal tests:
//   QMTVOICE record|play FILE [--pcm NAME] [--mono]
// The session has the voice card on the ALSA pcm NAME ("default" without one); FILE is a path
// of the host. "ended" is printed after the session has ended.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "dos/net/frame/program.h"
#include "dos/net/voice/voice.h"
#include "platform/dos/session.h"
#include "platform/dos/voice/voice_card.h"
#include "platform/os2/files.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: QMTVOICE record|play FILE [--pcm NAME] [--mono]\n");
    return 2;
  }
  const bool record = std::strcmp(argv[1], "record") == 0;
  const std::string path = argv[2];
  std::string pcm = qm::dos::kDefaultSoundDevice;
  bool mono = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pcm") == 0 && i + 1 < argc) pcm = argv[++i];
    if (std::strcmp(argv[i], "--mono") == 0) mono = true;
  }
  // The file's directory is drive V: of the session.
  const std::string directory = path.substr(0, path.rfind('/') + 1);
  const std::string name = path.substr(path.rfind('/') + 1);
  if (qm::os2::MapDrive('V', directory.empty() ? "." : directory) != qm::NO_ERROR) return 1;
  {
    qm::Result<std::unique_ptr<qm::dos::Session>> session = qm::dos::Session::Create(false);
    if (!session.ok()) return 1;
    qm::Result<std::unique_ptr<qm::dos::VoiceCard>> card =
        qm::dos::VoiceCard::Install(**session, pcm);
    if (!card.ok()) return 1;
    // NET finds its help file beside itself: the program lies on N:, the directory of this one.
    const std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    if (qm::os2::MapDrive('N', own) != qm::NO_ERROR ||
        (*session)->SetProgramPath("N:\\NET") != qm::NO_ERROR) {
      return 1;
    }
    // NET's "M" option, in the command tail as DOS's loader leaves it.
    if (mono && (*session)->SetCommandTail(" M") != qm::NO_ERROR) return 1;
    {
      auto program = std::make_unique<qm::net::Program>(**session);
      qm::net::Net& net = program->net();
      program->Start();
      const qm::net::DosResult<uint16_t> file =
          record ? net.dos.Create("V:\\" + name) : net.dos.Open("V:\\" + name, 0);
      if (file.ok()) {
        if (record) {
          qm::net::RecordVoice(net, net.voice, file.value);
        } else {
          qm::net::PlayVoice(net, net.voice, file.value);
        }
        static_cast<void>(net.dos.Close(file.value));
      } else {
        net.dialogs.ShowDosError(file.error, "The voice file cannot be opened");
      }
      program->Finish();
    }
    card->reset();
  }
  std::printf("ended\n");
  return 0;
}
