// A file system of one empty directory, for tests of what the machine does with the mounts that
// its redirector leaves in drives/. Takes the arguments of fuse_main: QMTESTFUSE MOUNTPOINT.

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  *status = {};
  status->st_mode = S_IFDIR | 0755;
  status->st_nlink = 2;
  return 0;
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.readdir = ReadDirectory;
  return fuse_main(argc, argv, &operations, nullptr);
}
