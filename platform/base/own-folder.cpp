// make_own_folder: made, opened without following a link, its owner and rights
// checked; open_own_file: a file opened for writing without following a link.
#include "platform/base/own-folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvena {

namespace {

// The checks, then the mode when one is given.
std::string take_own_folder(const std::string& path, const mode_t* mode) {
  // O_NOFOLLOW makes open fail on a symbolic link and O_DIRECTORY on anything not a folder; every
  // later check and the fchmod use this descriptor, so the path cannot be swapped in between.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return path + " is not a folder of its own (" + std::strerror(errno) +
           "; a symbolic link is refused): remove it or choose another folder";
  struct stat info {};
  std::string problem;
  if (fstat(fd, &info) != 0) {
    problem = "cannot check the folder " + path + ": " + std::strerror(errno);
  } else if (info.st_uid != geteuid()) {
    problem = path + " belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
              std::to_string(geteuid()) + "): remove it or choose another folder";
  } else if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    char rights[8];
    // The mode with its special bits in four octal digits, e.g. "0775"; eight bytes hold them and
    // the terminator.
    std::snprintf(rights, sizeof rights, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    problem = path + " may be written by other users (mode " + rights +
              "): make it writable by its owner only (chmod go-w) or choose another folder";
  } else if (mode && fchmod(fd, *mode) != 0) {
    problem = "cannot set the rights of " + path + ": " + std::strerror(errno);
  }
  // Closed on every path; an empty problem means success.
  close(fd);
  return problem;
}

}  // namespace

std::string make_own_folder(const std::string& path, mode_t mode) {
  // A path that exists already is left to the checks; mkdir's mode is narrowed by the umask, which
  // the later fchmod replaces.
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    return "cannot create the folder " + path + ": " + std::strerror(errno);
  return take_own_folder(path, &mode);
}

std::string check_own_folder(const std::string& path) { return take_own_folder(path, nullptr); }

std::FILE* open_own_file(const std::string& path, bool append) {
  // O_NOFOLLOW refuses a symbolic link only as the last part of the path; the folders before it
  // are followed.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, append ? "a" : "w");
  if (!file) {
    // close may change errno, so fdopen's errno is saved and put back for the caller.
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace orvena
