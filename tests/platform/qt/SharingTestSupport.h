#pragma once

#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Image.h"
#include "platform/core/NotificationCenter.h"

namespace tavimo::testing {

// A camera-sized picture (by default 480 x 360 stored, 360 x 480 shown) in which no two
// neighbouring pixels are alike, so a turn, a mirror or a crop shows; and noisy enough that
// its PNG is far larger than a small file-size limit.
inline ImageRef noisyPicture(int32_t orientation, uint32_t seed = 1, uint32_t kW = 480, uint32_t kH = 360) {
  std::vector<uint8_t> pixels(size_t{kW} * kH * 4);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    pixels[i] = static_cast<uint8_t>(state >> 24);
  }
  return Image::create(pixels.data(), kW, kH, kW * 4, 1.0, orientation);
}

// Whether `picture` shows exactly the picture as shown of `image` (the fourth byte aside).
inline bool showsExactly(const QImage& picture, const Image& image) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  if (rgb.width() != static_cast<int>(image.displayWidth()) ||
      rgb.height() != static_cast<int>(image.displayHeight())) {
    return false;
  }
  const std::vector<uint8_t> upright = image.uprightPixels();
  for (int j = 0; j < rgb.height(); ++j) {
    const auto* row = reinterpret_cast<const uint8_t*>(rgb.constScanLine(j));
    for (int i = 0; i < rgb.width(); ++i) {
      const uint8_t* want = &upright[(static_cast<size_t>(j) * rgb.width() + i) * 4];
      if (row[i * 4] != want[0] || row[i * 4 + 1] != want[1] || row[i * 4 + 2] != want[2]) return false;
    }
  }
  return true;
}

// Every sharing notification posted while it exists, by name, in order.
class SharingNotifications {
 public:
  SharingNotifications() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (std::string_view name :
         {kSharingDidFinishNotification, kSharingDidFailNotification, kSharingDidCancelNotification}) {
      tokens_.push_back(center.addObserver(std::string(name), [this](const Notification& n) {
        names.push_back(n.name);
        objects.push_back(n.object);
      }));
    }
  }
  ~SharingNotifications() {
    for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
  }
  SharingNotifications(const SharingNotifications&) = delete;
  SharingNotifications& operator=(const SharingNotifications&) = delete;

  std::vector<std::string> names;
  std::vector<const void*> objects;

 private:
  std::vector<NotificationCenter::ObserverToken> tokens_;
};

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (old_)
      qputenv(name_, *old_);
    else
      qunsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

// A folder of stand-in programs, and PATH holding only it: the desktop's own helpers are not
// found, whether installed or not.
class FakePrograms {
 public:
  FakePrograms() : path_("PATH", dir_.path().toLocal8Bit()) {}

  // A program `name` that writes its arguments, one a line, to `name`.args in the folder,
  // then runs `then` (a shell line, e.g. "exit 3"; other programs by their full path).
  void add(const QString& name, const QString& then = QStringLiteral("exit 0")) {
    QFile script(dir_.filePath(name));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\necho $$ > '%1.pid'\n%2\n")
                     .arg(dir_.filePath(name), then)
                     .toLocal8Bit());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // The arguments `name` was last run with; empty before it ran.
  QStringList arguments(const QString& name) const {
    QFile file(dir_.filePath(name + QStringLiteral(".args")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
  }
  bool ran(const QString& name) const { return QFile::exists(dir_.filePath(name + QStringLiteral(".args"))); }
  qint64 pid(const QString& name) const {
    QFile file(dir_.filePath(name + QStringLiteral(".pid")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
  }

 private:
  QTemporaryDir dir_;
  ScopedEnvironment path_;
};

// Files may grow to `bytes` at most while it exists; a write beyond fails with EFBIG instead
// of killing the process. Unlike a read-only folder, this stops root too: the stand-in for
// a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// Every name in `folder`, hidden ones too, sorted.
inline QStringList entriesOf(const QString& folder) {
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

// Every file and folder under `root`, hidden ones too, with each file's bytes.
inline QMap<QString, QByteArray> treeOf(const QString& root) {
  QMap<QString, QByteArray> tree;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    tree.insert(QDir(root).relativeFilePath(path),
                file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(folder)"));
  }
  return tree;
}

}  // namespace tavimo::testing
