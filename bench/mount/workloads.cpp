/*
 * Measures file system work through a mount point or through smbclient, and proves that the work
 * was done right. A workload prepares its files on the served side, runs the clock around the
 * calls under test, then checks contents or sizes and removes what it made there. Contents come
 * from the pattern of a seed, so reader and checker need no second copy. The tag keeps names and
 * seeds of different runs apart. Trouble travels as a text, where empty means success, and ends up
 * in the failure of the Figure. Workloads() hands the table of them to the main program.
 */
#include "bench/mount/workloads.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <numeric>
#include <random>
#include <regex>
#include <thread>

#include "bench/mount/pattern.h"

extern char** environ;

namespace qm::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 1 << 20;  // what a program hands each read and write of a bulk file
// A multiple of 8, as the pattern functions require of offsets and lengths.
constexpr size_t kBlock = 4096;
constexpr double kMiB = 1024.0 * 1024.0;

Figure Failed(const std::string& what) { return {0, what}; }
// Reads errno, so it has to be called before another system call can change it.
Figure Failed(const std::string& what, const std::string& path) {
  return {0, what + " " + path + ": " + std::strerror(errno)};
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The salt gives workloads with the same tag different contents. The hash need only be stable
// within one process, because the files are made and checked by the same run.
uint64_t Seed(const std::string& tag, uint64_t salt) {
  return std::hash<std::string>{}(tag) ^ salt;
}

// "F0001234.DAT": names that every system takes as they are.
std::string Numbered(char letter, int number) {
  // A letter, seven digits, ".DAT" and the NUL take 13 bytes for numbers up to 9999999.
  char name[16];
  std::snprintf(name, sizeof name, "%c%07d.DAT", letter, number);
  return name;
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    // A write may take less than it was offered, so the loop goes on from where it stopped, with
    // at most kChunk a call.
    const ssize_t wrote = ::write(fd, data, std::min(length, kChunk));
    if (wrote < 0 && errno == EINTR) continue;
    // Zero counts as a failure as well; otherwise a file that takes nothing would keep the loop
    // running for good.
    if (wrote <= 0) return false;
    data += wrote;
    length -= static_cast<size_t>(wrote);
  }
  return true;
}

// Reads to the end of the file or of `length`; the count read, or -1.
ssize_t ReadAll(int fd, char* data, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t read = ::read(fd, data + got, std::min(length - got, kChunk));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return -1;
    // End of file is no error: the caller sees it as a count below length.
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  return static_cast<ssize_t>(got);
}

// Makes a file of the pattern beside the server, and has it on the disk before the clock runs,
// so that no write-back of it falls into a measurement.
std::string MakeServed(const std::string& path, uint64_t seed, uint64_t size) {
  // O_EXCL makes a file left over under this name an error instead of something to overwrite.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot make " + path + ": " + std::strerror(errno);
  std::vector<char> piece(std::min<uint64_t>(size, kChunk));
  for (uint64_t at = 0; at < size; at += piece.size()) {
    // The last piece may be shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB. The size must be a
    // multiple of 8 for FillPattern.
    const size_t length = std::min<uint64_t>(piece.size(), size - at);
    FillPattern(seed, at, piece.data(), length);
    if (!WriteAll(fd, piece.data(), length)) {
      ::close(fd);
      return "cannot write " + path + ": " + std::strerror(errno);
    }
  }
  ::fsync(fd);
  ::close(fd);
  return {};
}

// Whether the host file holds exactly `size` bytes of the pattern, from its offset `origin`.
std::string CheckServed(const std::string& path, uint64_t seed, uint64_t size,
                        uint64_t origin = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "the server has no " + path + ": " + std::strerror(errno);
  // The 8 spare bytes let a file that is too long show itself: for a size of 4096 the buffer is
  // 4104, so a file of 4100 bytes reads as 4100 and fails the size test. Being a multiple of 8,
  // the buffer also keeps the offsets of later pieces aligned with the pattern.
  std::vector<char> piece(std::min<uint64_t>(std::max<uint64_t>(size, 8), kChunk) + 8);
  uint64_t at = 0;
  std::string fault;
  for (;;) {
    const ssize_t read = ReadAll(fd, piece.data(), piece.size());
    if (read < 0) {
      fault = "cannot read " + path + ": " + std::strerror(errno);
      break;
    }
    if (read == 0) break;
    const auto length = static_cast<size_t>(read);
    // The length is tested first, so the pattern is compared only within the expected size.
    if (at + length > size || !MatchesPattern(seed, origin + at, piece.data(), length)) {
      fault = path + " on the server differs from what was written";
      break;
    }
    at += length;
  }
  ::close(fd);
  // The pieces can match and still end too early; only the total shows that.
  if (fault.empty() && at != size) {
    fault =
        path + " on the server has " + std::to_string(at) + " bytes, not " + std::to_string(size);
  }
  return fault;
}

std::string MakeServedDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return "cannot make " + path + ": " + std::strerror(errno);
  return {};
}

// Cleaning up must not hide the result of a workload, so errors are dropped, a path that is not
// there included.
void Remove(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Reads a whole file of the pattern through `path` into `data`, which has room for it;
// empty, or what went wrong.
std::string ReadWhole(const std::string& path, std::vector<char>& data) {
  // The size of data is the size the file must have; a shorter or longer file is a failure.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  const ssize_t got = ReadAll(fd, data.data(), data.size());
  char beyond[8];
  // Once the buffer is full, asks for 8 bytes more. Anything but end of file here means that the
  // file is longer than expected.
  const ssize_t more = got == static_cast<ssize_t>(data.size()) ? ::read(fd, beyond, 8) : 0;
  const int closed = ::close(fd);
  if (got < 0 || more < 0 || closed != 0)
    return "cannot read " + path + ": " + std::strerror(errno);
  if (static_cast<size_t>(got) != data.size() || more != 0) {
    return path + " gave " + std::to_string(got + more) + " bytes, not " +
           std::to_string(data.size());
  }
  return {};
}

// Times open, read and close of one file through the first mount point. Making the file, comparing
// it and removing it stay outside the clock.
Figure ReadBulk(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string name = "R" + tag + ".BIN";
  const uint64_t seed = Seed(tag, 1);
  if (std::string fault = MakeServed(place.served + "/" + name, seed, sizes.bulk); !fault.empty()) {
    return Failed(fault);
  }
  // The vector is zeroed here, so its memory is already in place when the clock starts.
  std::vector<char> data(sizes.bulk);
  const Clock::time_point start = Clock::now();
  std::string fault = ReadWhole(place.mounts.at(0) + "/" + name, data);
  const double seconds = Seconds(start);
  Remove(place.served + "/" + name);
  if (!fault.empty()) return Failed(fault);
  if (!MatchesPattern(seed, 0, data.data(), data.size())) return Failed(name + " read wrong data");
  // 256 MiB in 2 seconds gives 128.
  return {static_cast<double>(sizes.bulk) / kMiB / seconds, {}};
}

// Each workstation reads a file of its own, all at once; the rate is what they read together.
Figure ReadTogether(const Place& place, const Sizes& sizes, const std::string& tag) {
  const auto readers = static_cast<size_t>(sizes.readers);
  // A reader needs a mount point of its own, since two on one mount could share its cache and
  // connection.
  if (place.mounts.size() < readers) {
    return Failed("needs " + std::to_string(readers) + " workstations, has " +
                  std::to_string(place.mounts.size()));
  }
  std::vector<std::string> names;
  for (size_t i = 0; i < readers; ++i) {
    names.push_back("P" + tag + std::to_string(i) + ".BIN");
    // Each file has its own seed, so a workstation that was given another one's data fails the
    // comparison.
    std::string fault = MakeServed(place.served + "/" + names.back(), Seed(tag, 2 + i), sizes.bulk);
    if (!fault.empty()) return Failed(fault);
  }
  std::vector<std::vector<char>> data(readers, std::vector<char>(sizes.bulk));
  std::vector<std::string> faults(readers);
  // Counts the readers and this thread, so the clock starts only when every reader has been
  // started and stands ready to open its file.
  std::latch ready(static_cast<ptrdiff_t>(readers) + 1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < readers; ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      // Each thread touches only its own element of vectors that no longer change in size, so no
      // lock is needed.
      faults[i] = ReadWhole(place.mounts[i] + "/" + names[i], data[i]);
    });
  }
  ready.arrive_and_wait();
  const Clock::time_point start = Clock::now();
  // The time runs until the slowest reader is done.
  for (std::thread& thread : threads) thread.join();
  const double seconds = Seconds(start);
  for (size_t i = 0; i < readers; ++i) {
    Remove(place.served + "/" + names[i]);
    if (!faults[i].empty()) return Failed(faults[i]);
    if (!MatchesPattern(Seed(tag, 2 + i), 0, data[i].data(), data[i].size())) {
      return Failed(names[i] + " read wrong data");
    }
  }
  // Four readers of 256 MiB that finish in 4 seconds make 256 MiB/s together.
  return {static_cast<double>(sizes.bulk * readers) / kMiB / seconds, {}};
}

Figure WriteBulk(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string name = "W" + tag + ".BIN";
  const uint64_t seed = Seed(tag, 10);
  std::vector<char> data(sizes.bulk);
  FillPattern(seed, 0, data.data(), data.size());
  const std::string path = place.mounts.at(0) + "/" + name;
  ::sync();
  // The sync before this gets older unwritten data out of the way, so that its write-back does not
  // compete with the measured one.
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Failed("cannot create", path);
  const bool wrote = WriteAll(fd, data.data(), data.size());
  // The close belongs inside the clock: a network file system may send buffered data, and report a
  // failed write, only then.
  const int closed = ::close(fd);
  const double seconds = Seconds(start);
  // Read back on the served side and not through the mount, whose cache could answer with data
  // that never reached the server.
  std::string fault = !wrote || closed != 0
                          ? "cannot write " + path + ": " + std::strerror(errno)
                          : CheckServed(place.served + "/" + name, seed, sizes.bulk);
  Remove(place.served + "/" + name);
  if (!fault.empty()) return Failed(fault);
  return {static_cast<double>(sizes.bulk) / kMiB / seconds, {}};
}

// Reads blocks of a file at random, never one twice, with the read-ahead that such a program
// asks the kernel for: none.
Figure ReadRandom(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string name = "A" + tag + ".BIN";
  const uint64_t seed = Seed(tag, 20);
  const uint64_t blocks = sizes.random_file / kBlock;
  const auto reads = static_cast<size_t>(sizes.random_reads);
  if (reads > blocks) return Failed("more random reads than blocks");
  std::vector<uint64_t> order(blocks);
  // Shuffles the numbers of all blocks and keeps the first `reads`, which makes the blocks
  // distinct without a search for repeats. At full size that is 10000 out of 16384. The shuffle is
  // done before the clock starts.
  std::iota(order.begin(), order.end(), 0);
  std::mt19937_64 random(seed);
  std::shuffle(order.begin(), order.end(), random);
  order.resize(reads);
  if (std::string fault = MakeServed(place.served + "/" + name, seed, sizes.random_file);
      !fault.empty()) {
    return Failed(fault);
  }
  std::vector<char> data(reads * kBlock);
  const std::string path = place.mounts.at(0) + "/" + name;
  std::string fault;
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fault = "cannot open " + path + ": " + std::strerror(errno);
  } else {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    for (size_t i = 0; i < reads && fault.empty(); ++i) {
      // Block order[i] lands in slot i of data, and the check after the clock pairs them up again
      // the same way.
      const ssize_t got =
          ::pread(fd, data.data() + i * kBlock, kBlock, static_cast<off_t>(order[i] * kBlock));
      // A block that comes back short is a failure too, as the file holds whole blocks only.
      if (got != static_cast<ssize_t>(kBlock))
        fault = "cannot read " + path + ": " + std::strerror(errno);
    }
    // Closes in any case, but an earlier fault keeps its message.
    if (::close(fd) != 0 && fault.empty())
      fault = "cannot close " + path + ": " + std::strerror(errno);
  }
  const double seconds = Seconds(start);
  Remove(place.served + "/" + name);
  if (!fault.empty()) return Failed(fault);
  for (size_t i = 0; i < reads; ++i) {
    if (!MatchesPattern(seed, order[i] * kBlock, data.data() + i * kBlock, kBlock)) {
      return Failed(name + " gave wrong data at block " + std::to_string(order[i]));
    }
  }
  return {static_cast<double>(reads) / seconds, {}};
}

// Times the create, write and close of many one-block files. They share a single pattern: file i
// holds the bytes from i * 4096 on, so files whose contents were swapped on the way are found out.
Figure CreateSmall(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string directory = "S" + tag;
  const uint64_t seed = Seed(tag, 30);
  if (std::string fault = MakeServedDirectory(place.served + "/" + directory); !fault.empty()) {
    return Failed(fault);
  }
  std::vector<char> blocks(static_cast<size_t>(sizes.small_files) * kBlock);
  FillPattern(seed, 0, blocks.data(), blocks.size());
  const std::string where = place.mounts.at(0) + "/" + directory + "/";
  std::string fault;
  ::sync();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < sizes.small_files && fault.empty(); ++i) {
    const std::string path = where + Numbered('F', i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      fault = "cannot create " + path + ": " + std::strerror(errno);
      break;
    }
    const bool wrote = WriteAll(fd, blocks.data() + static_cast<size_t>(i) * kBlock, kBlock);
    // The close stands first in the test so that it runs even when the write has failed.
    if (::close(fd) != 0 || !wrote) fault = "cannot write " + path + ": " + std::strerror(errno);
  }
  const double seconds = Seconds(start);
  // Does nothing if the timed loop already failed. File 3, for instance, is checked against the
  // pattern from offset 12288.
  for (int i = 0; i < sizes.small_files && fault.empty(); ++i) {
    fault = CheckServed(place.served + "/" + directory + "/" + Numbered('F', i), seed, kBlock,
                        static_cast<uint64_t>(i) * kBlock);
  }
  Remove(place.served + "/" + directory);
  if (!fault.empty()) return Failed(fault);
  return {sizes.small_files / seconds, {}};
}

// Makes a directory of `count` files beside the server; file i holds 8 * (i % 16) bytes.
std::string MakeCrowd(const std::string& path, int count) {
  if (std::string fault = MakeServedDirectory(path); !fault.empty()) return fault;
  const char bytes[128] = {};
  for (int i = 0; i < count; ++i) {
    const std::string name = path + "/" + Numbered('F', i);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot make " + name + ": " + std::strerror(errno);
    // The sizes run from 0 to 120 in steps of 8, which the 128 bytes cover: file 17 holds 8 bytes.
    // Because neighbours differ in size, a listing that mixes up its entries can be noticed.
    const bool wrote = WriteAll(fd, bytes, static_cast<size_t>(8 * (i % 16)));
    ::close(fd);
    if (!wrote) return "cannot write " + name + ": " + std::strerror(errno);
  }
  ::sync();
  return {};
}

// Times a listing in which the status of each entry is asked for, then checks that each file
// turned up once and with its right size.
Figure ListWithStatus(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string directory = "L" + tag;
  if (std::string fault = MakeCrowd(place.served + "/" + directory, sizes.listed); !fault.empty()) {
    return Failed(fault);
  }
  const std::string path = place.mounts.at(0) + "/" + directory;
  // -1 marks a file that has not been listed yet; a real size is never negative.
  std::vector<off_t> seen(static_cast<size_t>(sizes.listed), -1);
  std::string fault;
  int others = 0;
  const Clock::time_point start = Clock::now();
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) {
    fault = "cannot list " + path + ": " + std::strerror(errno);
  } else {
    while (const dirent* entry = ::readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      struct stat status {};
      // The name is resolved from the open directory, so the path to it is not walked again for
      // each file.
      if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        fault =
            "cannot read the status of " + path + "/" + entry->d_name + ": " + std::strerror(errno);
        break;
      }
      int number = -1;
      char end = 0;
      // "F0000012.DAT" gives number 12 and end 'T'. A number out of range, or one already seen,
      // goes to the others, so a file that is listed twice is caught as well.
      if (std::sscanf(entry->d_name, "F%7d.DA%c", &number, &end) == 2 && end == 'T' &&
          number >= 0 && number < sizes.listed && seen[static_cast<size_t>(number)] < 0) {
        seen[static_cast<size_t>(number)] = status.st_size;
      } else {
        ++others;
      }
    }
    ::closedir(listing);
  }
  const double seconds = Seconds(start);
  Remove(place.served + "/" + directory);
  if (!fault.empty()) return Failed(fault);
  if (others != 0) return Failed(path + " listed " + std::to_string(others) + " names it has not");
  for (size_t i = 0; i < seen.size(); ++i) {
    // An entry still at -1 fails this test too, and the message tells the two cases apart.
    if (seen[i] != static_cast<off_t>(8 * (i % 16))) {
      return Failed(path + " listed " + Numbered('F', static_cast<int>(i)) +
                    (seen[i] < 0 ? " not at all" : " with a wrong size"));
    }
  }
  return {sizes.listed / seconds, {}};
}

// Times creating and closing empty files in a directory that already holds many, so the cost of
// finding a free name in it counts and no data transfer does.
Figure CreateInCrowd(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string directory = "C" + tag;
  if (std::string fault = MakeCrowd(place.served + "/" + directory, sizes.crowd); !fault.empty()) {
    return Failed(fault);
  }
  const std::string where = place.mounts.at(0) + "/" + directory + "/";
  std::string fault;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < sizes.crowd_creates; ++i) {
    // The crowd's names begin with F and these with N, so O_EXCL meets no file of the crowd.
    const std::string path = where + Numbered('N', i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // The close runs only for a valid descriptor, and its failure counts as a failed create.
    if (fd < 0 || ::close(fd) != 0) {
      fault = "cannot create " + path + ": " + std::strerror(errno);
      break;
    }
  }
  const double seconds = Seconds(start);
  for (int i = 0; i < sizes.crowd_creates && fault.empty(); ++i) {
    const std::string path = place.served + "/" + directory + "/" + Numbered('N', i);
    struct stat status {};
    // Asks the served directory, so a create that only the mount knows of does not pass.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0) {
      fault = "the server has no empty file " + path;
    }
  }
  Remove(place.served + "/" + directory);
  if (!fault.empty()) return Failed(fault);
  return {sizes.crowd_creates / seconds, {}};
}

// The client, run to its end with one command: what it wrote on its standard output and its
// standard error, or empty and a failure.
struct ClientRun {
  std::string output;
  std::string errors;
  std::string failure;
};

// Starts the client with "-c" and the command behind its own words, gathers both output streams
// until they end, then waits for it. Any exit but a normal one with code 0 becomes a failure that
// carries the client's standard error.
ClientRun RunClient(const Place& place, const std::string& command, size_t expected_output) {
  ClientRun run;
  std::vector<std::string> words = place.client;
  words.insert(words.end(), {"-c", command});
  std::vector<char*> arguments;
  arguments.reserve(words.size() + 1);
  // The pointers lead into the strings of words, so that vector must neither change nor go away
  // before the child has been started.
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; the copies that dup2 makes on
  // its standard streams stay open there.
  if (::pipe2(out, O_CLOEXEC) != 0) return {{}, {}, "no pipe"};
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]), ::close(out[1]);
    return {{}, {}, "no pipe"};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t child = 0;
  // posix_spawnp returns its error number, which is why strerror gets that below and not errno.
  const int failed =
      posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]), ::close(err[1]);
  // The write ends were closed above because a pipe reports its end only when no writer is left;
  // with them open here, the loop below would never finish.
  if (failed != 0) {
    ::close(out[0]), ::close(err[0]);
    return {{}, {}, "cannot start " + words[0] + ": " + std::strerror(failed)};
  }
  run.output.reserve(expected_output);
  // Both pipes are watched at once. If one were read to its end first, the client could fill the
  // other, block on it and never get to its end.
  pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.output, &run.errors};
  std::vector<char> piece(kChunk);
  int open = 2;
  while (open > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll passes over an entry whose descriptor is negative, which is how a finished stream
      // drops out.
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      const ssize_t read = ::read(ends[i].fd, piece.data(), piece.size());
      if (read > 0) {
        // Bytes are appended with their count, since file data may hold NULs.
        into[i]->append(piece.data(), static_cast<size_t>(read));
      } else if (read == 0 || errno != EINTR) {
        ::close(ends[i].fd);
        ends[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // A signal may interrupt the wait; it is repeated so that the child is reaped and status is
  // filled in.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.failure = words[0] + " failed: " + run.errors;
  }
  return run;
}

// The client's own rate of its transfer, from its open to its close of the file: what it
// prints as "(N KiloBytes/sec)" for a get and "(N kb/s)" for a put, both in KiB. Its start and its
// login are not the transfer's.
double ClientRate(const std::string& errors) {
  std::smatch found;
  static const std::regex kRate(R"(\(([0-9.]+) (KiloBytes/sec|kb/s)\))");
  // "(262144.0 KiloBytes/sec)" gives 256 MiB/s. Without a match the result is 0, which the callers
  // turn into a failure.
  if (!std::regex_search(errors, found, kRate)) return 0;
  return std::stod(found[1].str()) / 1024.0;
}

// The counterpart of ReadBulk, with the same salt and size. The target "-" makes the client write
// the file to its standard output, so the data arrives through a pipe and is checked from memory.
Figure ClientGet(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string name = "R" + tag + ".BIN";
  const uint64_t seed = Seed(tag, 1);
  if (std::string fault = MakeServed(place.served + "/" + name, seed, sizes.bulk); !fault.empty()) {
    return Failed(fault);
  }
  ClientRun run = RunClient(place, "get " + name + " -", sizes.bulk);
  Remove(place.served + "/" + name);
  if (!run.failure.empty()) return Failed(run.failure);
  // The size is compared first, so that the pattern check runs over exactly the expected bytes.
  if (run.output.size() != sizes.bulk ||
      !MatchesPattern(seed, 0, run.output.data(), run.output.size())) {
    return Failed(name + " came through the client wrong");
  }
  // Only standard error is searched, as standard output holds the file itself.
  const double rate = ClientRate(run.errors);
  if (rate <= 0) return Failed("the client gave no rate: " + run.errors);
  return {rate, {}};
}

// The counterpart of WriteBulk: the client sends a file of the pattern, and the copy on the served
// side is checked. The process number in the name of the source keeps two benchmarks on one host
// apart.
Figure ClientPut(const Place& place, const Sizes& sizes, const std::string& tag) {
  const std::string name = "W" + tag + ".BIN";
  const uint64_t seed = Seed(tag, 10);
  // The client sends a file from memory, so that no disk stands in its way.
  const std::string source = "/dev/shm/qmbench-" + std::to_string(::getpid()) + "-" + name;
  if (std::string fault = MakeServed(source, seed, sizes.bulk); !fault.empty()) {
    return Failed(fault);
  }
  ::sync();
  ClientRun run = RunClient(place, "put " + source + " " + name, 0);
  Remove(source);
  // The served copy is looked at only if the client succeeded; otherwise the client's own message
  // is the one to report.
  std::string fault =
      run.failure.empty() ? CheckServed(place.served + "/" + name, seed, sizes.bulk) : run.failure;
  Remove(place.served + "/" + name);
  if (!fault.empty()) return Failed(fault);
  // No file data comes back from a put, so both streams can be searched for the rate.
  const double rate = ClientRate(run.errors + run.output);
  if (rate <= 0) return Failed("the client gave no rate: " + run.errors + run.output);
  return {rate, {}};
}

// Main compares the last entry with the first, so reading alone must stay at the top and reading
// together at the bottom. Only the write workload also runs on a plain disk, and only the two bulk
// transfers have a form for smbclient. The goal of 0 in the last entry leaves its ratio unjudged,
// as that row is judged against one workstation instead.
constexpr Workload kWorkloads[] = {
    {"read a {bulk} file", "MiB/s", ReadBulk, false, ClientGet, 2, true,
     "2 x, and ahead of smbclient"},
    {"write a {bulk} file", "MiB/s", WriteBulk, true, ClientPut, 1, false, "1 x"},
    {"random 4 KiB reads", "/s", ReadRandom, false, nullptr, 1.25, false, "1.25 x"},
    {"create, write 4 KiB, close", "/s", CreateSmall, false, nullptr, 2, false, "2 x"},
    {"list {listed} files with stat", "/s", ListWithStatus, false, nullptr, 3, false, "3 x"},
    {"create in a directory of {crowd} files", "/s", CreateInCrowd, false, nullptr, 2, false,
     "2 x"},
    {"{readers} workstations reading at once", "MiB/s", ReadTogether, false, nullptr, 0, false, ""},
};

}  // namespace

// The span points to a constant with static storage, so it stays valid for the whole run.
std::span<const Workload> Workloads() { return kWorkloads; }

}  // namespace qm::bench
