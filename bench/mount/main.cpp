// Compares file systems mounted on this host, workload by workload: each runs on each system in
// turn, round after round, and the table gives the medians and each system's ratio against the
// yardstick of the same run. It measures mounts that are already there; bench/run makes them.
//
//   mount_bench [--size tiny|full] [--rounds N] [--against NAME] [--only TEXT]
//               --mount NAME SERVED MOUNT[,MOUNT...]...  [--disk DIRECTORY]
//               [--smbclient SERVED 'COMMAND ARGUMENT...']
//
// The first --mount is the one whose ratios count. SERVED is the host directory that the
// system's server serves; a --mount names one mount point for each workstation. --disk runs the
// workloads that have a meaning there on a directory of the same disk, with no network between.
// The smbclient command runs with "-c 'get NAME -'" and "-c 'put FILE NAME'" behind it.
// --only runs the workloads whose titles hold TEXT, for a profile of them.

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/mount/workloads.h"

namespace qm::bench {
namespace {

constexpr uint64_t kMiB = 1 << 20;

// ReadRandom draws distinct blocks of 4096 bytes, so random_file must hold at least random_reads
// of them: 64 MiB has 16384 for 10000 reads, and the 4 MiB of kTiny has 1024 for 200.
constexpr Sizes kFull = {.bulk = 256 * kMiB,
                         .random_file = 64 * kMiB,
                         .random_reads = 10000,
                         .small_files = 3000,
                         .listed = 10000,
                         .crowd = 10000,
                         .crowd_creates = 2000,
                         .readers = 4};
constexpr Sizes kTiny = {.bulk = 4 * kMiB,
                         .random_file = 4 * kMiB,
                         .random_reads = 200,
                         .small_files = 100,
                         .listed = 300,
                         .crowd = 300,
                         .crowd_creates = 50,
                         .readers = 4};

// What the command line asks for. The order of places matters: the first entry is the numerator of
// the ratios, and the index of a place is also its column in figures and medians.
struct Options {
  Sizes sizes = kFull;
  const char* size_name = "full";
  int rounds = 3;
  std::string against = "sshfs";
  std::string only;
  std::vector<Place> places;
};

// Drops empty pieces, so "a,,b" gives two words and doubled blanks in the smbclient command
// vanish. There is no quoting: an argument with a blank in it comes out as two words.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> words;
  std::stringstream stream(text);
  for (std::string word; std::getline(stream, word, separator);) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// Exit code 2 tells a bad command line from a workload that failed, for which Main returns 1.
[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(
      stderr,
      "mount_bench: %s\nusage: mount_bench [--size tiny|full] [--rounds N] "
      "[--against NAME] [--only TEXT] --mount NAME SERVED MOUNT[,MOUNT...]... [--disk DIRECTORY] "
      "[--smbclient SERVED 'COMMAND ARGUMENT...']\n",
      why.c_str());
  std::exit(2);
}

Options Parse(int count, char** words) {
  Options options;
  // Moves i on to the value it returns, so that the loop below does not take that value for an
  // option.
  auto take = [&](int& i) -> std::string {
    if (i + 1 >= count) Usage(std::string(words[i]) + " needs a value");
    return words[++i];
  };
  for (int i = 1; i < count; ++i) {
    const std::string word = words[i];
    if (word == "--size") {
      const std::string size = take(i);
      if (size == "tiny") {
        options.sizes = kTiny, options.size_name = "tiny";
      } else if (size != "full") {
        Usage("the size is tiny or full");
      }
    } else if (word == "--rounds") {
      options.rounds = std::atoi(take(i).c_str());
      if (options.rounds < 1) Usage("at least one round");
    } else if (word == "--against") {
      options.against = take(i);
    } else if (word == "--only") {
      options.only = take(i);
    } else if (word == "--mount") {
      // The declarators are evaluated in order: name takes the first word and served the second.
      // The mount points are the third.
      std::string name = take(i), served = take(i);
      options.places.push_back({name, Kind::kMount, served, Split(take(i), ','), {}});
    } else if (word == "--disk") {
      const std::string directory = take(i);
      // The one directory is both the served side and the mount point, so a workload makes, uses
      // and checks its files in the same place.
      options.places.push_back({"disk", Kind::kDisk, directory, {directory}, {}});
    } else if (word == "--smbclient") {
      const std::string served = take(i);
      options.places.push_back({"smbclient", Kind::kSmbclient, served, {}, Split(take(i), ' ')});
    } else {
      Usage("what is " + word + "?");
    }
  }
  // The ratios and the closing line of the table divide figures of places[0], so a system that
  // runs the mount workloads has to stand there.
  if (options.places.empty() || options.places[0].kind != Kind::kMount) {
    Usage("the first system is a --mount");
  }
  return options;
}

// The function that measures this workload on this kind of place, or null where the pair has no
// meaning; Main skips those and prints "-" for them.
Run RunOf(const Workload& workload, const Place& place) {
  switch (place.kind) {
    case Kind::kMount:
      return workload.mount;
    case Kind::kDisk:
      return workload.on_disk ? workload.mount : nullptr;
    case Kind::kSmbclient:
      return workload.smbclient;
  }
  return nullptr;
}

std::string Title(const Workload& workload, const Sizes& sizes) {
  std::string title = workload.title;
  const std::map<std::string, std::string> values = {
      {"{bulk}", std::to_string(sizes.bulk / kMiB) + " MiB"},
      {"{listed}", std::to_string(sizes.listed)},
      {"{crowd}", std::to_string(sizes.crowd)},
      {"{readers}", std::to_string(sizes.readers)}};
  // Replaces the first occurrence of each key. At full size "read a {bulk} file" becomes "read a
  // 256 MiB file", and --only is matched against that form.
  for (const auto& [key, value] : values) {
    if (const size_t at = title.find(key); at != std::string::npos)
      title.replace(at, key.size(), value);
  }
  return title;
}

// The value behind the first line that begins with key: "MemTotal:   16384 kB" gives "16384 kB".
// An empty key matches the first line and returns it whole. A file that cannot be opened, or has
// no such line, gives "?".
std::string FirstLine(const std::string& path, const std::string& key = {}) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(key, 0) == 0) {
      const size_t colon = key.empty() ? std::string::npos : line.find(':');
      return colon == std::string::npos ? line
                                        : line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "?";
}

std::string Load() {
  const std::vector<std::string> words = Split(FirstLine("/proc/loadavg"), ' ');
  return words.size() >= 3 ? words[0] + " " + words[1] + " " + words[2] : "?";
}

// Takes a copy because it sorts. The list must not be empty. Rates of 3, 1 and 2 give 2; with an
// even count the middle two are averaged, so 10 and 20 give 15.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Keeps about three digits that matter: 123.4 prints as "123" and 12.34 as "12.3".
std::string Cell(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.1f", value);
  return text;
}

}  // namespace

int Main(int count, char** words) {
  const Options options = Parse(count, words);
  const std::span<const Workload> workloads = Workloads();
  // If no place has the name, this is places.size(), which later turns the ratio columns off.
  const size_t against = static_cast<size_t>(
      std::find_if(options.places.begin(), options.places.end(),
                   [&](const Place& place) { return place.name == options.against; }) -
      options.places.begin());

  utsname host{};
  ::uname(&host);
  // MemTotal is in kB; atoll stops at the unit, and dividing by 1024 gives MiB.
  std::printf(
      "%s size, %d rounds, on %s (%u threads), %s MiB of memory, Linux %s\n", options.size_name,
      options.rounds, FirstLine("/proc/cpuinfo", "model name").c_str(),
      std::thread::hardware_concurrency(),
      std::to_string(std::atoll(FirstLine("/proc/meminfo", "MemTotal").c_str()) / 1024).c_str(),
      host.release);
  std::printf("load average before: %s\n", Load().c_str());
  // Pushes the heading out before the progress lines, which go to stderr and would overtake it
  // when stdout is a file or a pipe.
  std::fflush(stdout);

  // figures[workload][place]: one rate a round
  std::vector<std::vector<std::vector<double>>> figures(
      workloads.size(), std::vector<std::vector<double>>(options.places.size()));
  // With the rounds outermost, a slow change in the host's load spreads over the systems instead
  // of falling on whichever ran at that time.
  for (int round = 1; round <= options.rounds; ++round) {
    for (size_t w = 0; w < workloads.size(); ++w) {
      // An empty --only is found in any title, so nothing is left out by default.
      if (Title(workloads[w], options.sizes).find(options.only) == std::string::npos) continue;
      for (size_t p = 0; p < options.places.size(); ++p) {
        const Run run = RunOf(workloads[w], options.places[p]);
        if (run == nullptr) continue;
        // Names the files of this one run: round 2, first workload, second place gives "2AB". The
        // workloads create with O_EXCL, so a name must not come twice, and a fresh name also means
        // that no earlier run has left its data in a cache.
        const std::string tag =
            std::to_string(round) + static_cast<char>('A' + w) + static_cast<char>('A' + p);
        const Figure figure = run(options.places[p], options.sizes, tag);
        // One failure ends the whole benchmark without a table, as medians over uneven rounds
        // would not compare.
        if (!figure.failure.empty()) {
          std::fprintf(stderr, "%s on %s: %s\n", Title(workloads[w], options.sizes).c_str(),
                       options.places[p].name.c_str(), figure.failure.c_str());
          return 1;
        }
        figures[w][p].push_back(figure.rate);
        std::fprintf(stderr, "round %d  %-40s %-10s %10.1f %s  (load %s)\n", round,
                     Title(workloads[w], options.sizes).c_str(), options.places[p].name.c_str(),
                     figure.rate, workloads[w].unit, Load().c_str());
      }
    }
  }

  std::printf("load average after: %s\n\nmedians of %d rounds\n%-44s", Load().c_str(),
              options.rounds, "");
  for (const Place& place : options.places) std::printf(" %10s", place.name.c_str());
  // Against itself the first system would show 1.00 throughout, so the columns go then too.
  const bool ratios = against < options.places.size() && against != 0;
  if (ratios) std::printf("   ratio  target");
  std::printf("\n");
  // Zero stands for "not measured"; the tests for > 0 further down depend on it.
  std::vector<std::vector<double>> medians(workloads.size(),
                                           std::vector<double>(options.places.size(), 0));
  for (size_t w = 0; w < workloads.size(); ++w) {
    // Rows that --only left out have no rates in any column and are not printed.
    if (std::all_of(figures[w].begin(), figures[w].end(),
                    [](const std::vector<double>& rates) { return rates.empty(); })) {
      continue;
    }
    const std::string label = Title(workloads[w], options.sizes) + ", " + workloads[w].unit;
    std::printf("%-44s", label.c_str());
    for (size_t p = 0; p < options.places.size(); ++p) {
      if (figures[w][p].empty()) {
        std::printf(" %10s", "-");
        continue;
      }
      medians[w][p] = Median(figures[w][p]);
      std::printf(" %10s", Cell(medians[w][p]).c_str());
    }
    if (ratios && medians[w][against] > 0) {
      // Medians of 150 and 100 give 1.50, which falls short of a goal of 2. A goal of 0 sets no
      // bar.
      const double ratio = medians[w][0] / medians[w][against];
      bool short_of = workloads[w].goal > 0 && ratio < workloads[w].goal;
      for (size_t p = 0; p < options.places.size(); ++p) {
        // Being level with the client is not enough here. A client that was not measured holds 0
        // and cannot cause the mark.
        if (workloads[w].ahead_of_client && options.places[p].kind == Kind::kSmbclient) {
          short_of = short_of || medians[w][0] <= medians[w][p];
        }
      }
      std::printf("   %5.2f  %s%s", ratio, workloads[w].target, short_of ? "  (short of it)" : "");
    }
    std::printf("\n");
  }
  // Workstations reading together (the last workload) against one alone (the first), each
  // system against itself.
  const size_t together = workloads.size() - 1;
  // Relies on the order of the table in workloads.cpp. When --only has dropped either of the two
  // workloads, there is nothing to compare and the line is left out.
  if (medians[together][0] <= 0 || medians[0][0] <= 0) return 0;
  std::printf("%-44s", "  the same against one workstation, x");
  for (size_t p = 0; p < options.places.size(); ++p) {
    if (medians[together][p] > 0 && medians[0][p] > 0) {
      std::printf(" %10.2f", medians[together][p] / medians[0][p]);
    } else {
      std::printf(" %10s", "-");
    }
  }
  if (ratios) {
    // Four readers that get 180 MiB/s together, where one alone gets 100, reach 1.80 and are
    // marked short.
    const bool short_of = medians[0][0] <= 0 || medians[together][0] / medians[0][0] < 2;
    std::printf("          2 x one%s", short_of ? "  (short of it)" : "");
  }
  std::printf("\n");
  return 0;
}

}  // namespace qm::bench

int main(int count, char** words) { return qm::bench::Main(count, words); }
