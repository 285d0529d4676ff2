/*
 * Decides whether a path can serve as a source and what it holds: probeMediaFile makes sure it is
 * a regular file, reads its first bytes and lets mediaKindOf match them against known signatures.
 * Failures return early with a reason in problem, except a missing path, which just leaves exists
 * false. Unrecognised content is not a failure: the probe is then ok() with kind Other, so a
 * caller has to look at both.
 */
#include "MediaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/FileDescriptor.h"
#include "platform/core/Files.h"

namespace tavimo {
namespace {

// The size test must come first, because compare throws when `at` lies past the end. A four-letter
// box name at offset 4 thus needs 8 bytes.
bool startsWith(std::string_view head, size_t at, std::string_view magic) {
  return head.size() >= at + magic.size() && head.compare(at, magic.size(), magic) == 0;
}

bool isVideo(std::string_view head) {
  using namespace std::string_view_literals;
  // ISO base media (MP4, MOV, M4V, 3GP): a box type at offset 4; old QuickTime files may
  // start with the movie or media box instead of the file type box.
  for (std::string_view box : {"ftyp"sv, "moov"sv, "mdat"sv, "wide"sv}) {
    if (startsWith(head, 4, box)) return true;
  }
  if (startsWith(head, 0, "\x1a\x45\xdf\xa3"sv)) return true;  // Matroska, WebM
  if (startsWith(head, 0, "RIFF"sv) && startsWith(head, 8, "AVI "sv)) return true;
  if (startsWith(head, 0, "OggS"sv)) return true;
  if (startsWith(head, 0, "FLV\x01"sv)) return true;
  if (startsWith(head, 0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv)) return true;                               // ASF, WMV
  // The sv suffix keeps the length: as C strings these would end at their first zero byte, and an
  // empty signature matches everything.
  if (startsWith(head, 0, "\x00\x00\x01\xba"sv) || startsWith(head, 0, "\x00\x00\x01\xb3"sv)) return true;  // MPEG
  // An MPEG transport stream: sync bytes 188 apart.
  return head.size() > 188 * 2 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47;
}

std::string nodeProblem(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a regular file";
}

}  // namespace

MediaKind mediaKindOf(std::string_view head) {
  using namespace std::string_view_literals;
  if (startsWith(head, 0, "\x89PNG\r\n\x1a\n"sv)) return MediaKind::Png;
  if (startsWith(head, 0, "\xff\xd8\xff"sv)) return MediaKind::Jpeg;
  // Comes after the pictures because a box name at offset 4 is accepted whatever the first four
  // bytes are.
  if (isVideo(head)) return MediaKind::Video;
  return MediaKind::Other;
}

MediaProbe probeMediaFile(const std::filesystem::path& path) {
  MediaProbe probe;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // stat follows links, so a dangling link counts as missing too. Other errors, such as a folder
    // that may not be searched, leave the file's existence open and are reported as a problem.
    probe.exists = errno != ENOENT && errno != ENOTDIR;
    if (probe.exists) probe.problem = "cannot be read: " + files::errorText(errno);
    return probe;
  }
  probe.exists = true;
  if (!S_ISREG(info.st_mode)) {
    probe.problem = nodeProblem(info.st_mode);
    return probe;
  }
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    probe.problem = "cannot be read: " + files::errorText(errno);
    return probe;
  }
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    probe.problem = nodeProblem(info.st_mode);
    return probe;
  }
  char head[kMediaHeadBytes];
  size_t got = 0;
  // One read may return fewer bytes than asked for, so this goes on until the buffer is full or
  // the file ends; a short file is judged by the bytes it has.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      probe.problem = "cannot be read: " + files::errorText(errno);
      return probe;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == 0) {
    probe.problem = "cannot be read (it is empty)";
    return probe;
  }
  probe.kind = mediaKindOf(std::string_view(head, got));
  return probe;
}

}  // namespace tavimo
