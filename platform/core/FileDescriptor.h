#pragma once

#include <unistd.h>

#include <cerrno>

namespace tavimo {

// An open file descriptor, closed when it goes out of scope. Code that must know whether its
// data reached the file closes it explicitly: a close that fails can mean lost data on some
// file systems.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; 0, or the error the close reported.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace tavimo
