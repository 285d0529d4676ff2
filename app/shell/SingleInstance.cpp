#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/core/Log.h"

namespace tavimo {
namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kActivated[] = "activated\n";
constexpr qint64 kMaxRequestBytes = 64;
// How long a later start waits for the first to listen, and then for its answer: the first
// answers from its event loop, which a slow start (a sanitizer build, a loaded machine) may
// reach only after some seconds.
constexpr int kConnectMilliseconds = 3000;
constexpr int kAnswerMilliseconds = 10000;

std::filesystem::path absolutePreferences(const std::filesystem::path& path) {
  std::error_code ec;
  // The folder may not exist yet; the file certainly may not. Make the name absolute and
  // resolve what exists, so two spellings of one file are one app.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return absolute.empty() ? path : absolute;
}

// Qt names local sockets with QStrings; a folder whose bytes do not survive the round trip
// through one cannot hold ours.
bool qtCanName(const std::string& path) {
  return QFile::encodeName(QFile::decodeName(QByteArray::fromStdString(path))).toStdString() == path;
}

// Why `path` cannot serve as the user's private folder, or empty when it can: a folder owned
// by this user that no one else may enter. One of our own making must not be a symbolic link
// (in a shared folder anyone may make one) and is closed first if others may enter it; the
// session's runtime folder may be reached through a link.
std::string privateFolderProblem(const std::string& path, bool ofOurMaking) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (ofOurMaking ? O_NOFOLLOW : 0));
  if (fd < 0) {
    struct stat st {};
    if (ofOurMaking && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (errno == ENOTDIR) return "is not a folder";
    return std::strerror(errno);
  }
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (st.st_uid != ::geteuid()) {
    problem = "belongs to user " + std::to_string(st.st_uid);
  } else if ((st.st_mode & 077) != 0 && !(ofOurMaking && ::fchmod(fd, 0700) == 0)) {
    problem = "may be entered by other users";
  }
  ::close(fd);
  return problem;
}

// Makes `folder` if it is missing and checks it; false after one log line when it cannot
// serve.
bool makePrivateFolder(const std::string& folder) {
  std::string problem;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = std::strerror(errno);
  } else {
    problem = privateFolderProblem(folder, true);
  }
  if (problem.empty()) return true;
  Log("%s: %s; not guarding against a second copy", folder.c_str(), problem.c_str());
  return false;
}

// The folder for the lock and the socket, or empty after one log line saying why there is
// none.
std::string privateFolder() {
  // The socket's whole path must fit a socket address, with the name added.
  constexpr size_t kMaxFolderBytes = sizeof(sockaddr_un::sun_path) - 40;
  const auto fits = [&](const std::string& folder) { return folder.size() <= kMaxFolderBytes && qtCanName(folder); };
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    const std::string folder = std::string(runtime) + "/tavimo";
    if (const std::string problem = privateFolderProblem(runtime, false); !problem.empty()) {
      Log("XDG_RUNTIME_DIR (%s) %s; it is not used", runtime, problem.c_str());
    } else if (fits(folder)) {
      return makePrivateFolder(folder) ? folder : std::string();
    }
  }
  // The same temporary folder as every other start of this user's, so no other one would
  // do: a name there that someone else took is reported, and the app runs unguarded.
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  const std::string folder = base + "/tavimo-" + std::to_string(::geteuid());
  if (!fits(folder)) {
    Log("The temporary folder's name (%s) cannot hold a socket; not guarding against a second copy", base.c_str());
    return {};
  }
  return makePrivateFolder(folder) ? folder : std::string();
}

// Whatever stands where the lock or the socket belongs, inside the user's own private
// folder, is a leftover of ours (a socket of a copy that was killed) or a mistake; it goes.
void clearAway(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool isOurRegularFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

enum class Lock { Taken, Held, Failed };

// Takes the lock `path` for the life of the process (the system lets go of it when the
// process ends, however it ends, so a lock left behind is never in the way).
Lock takeLock(const std::string& path, int& fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !isOurRegularFile(st)) clearAway(path);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    if (::fstat(fd, &st) != 0 || !isOurRegularFile(st)) {
      ::close(fd);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      ::close(fd);
      fd = -1;
      if (held) return Lock::Held;
      return Lock::Failed;
    }
    // Locked, but perhaps a file that another start has just cleared away: only the lock on
    // the file that is at the path counts.
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) return Lock::Taken;
    ::close(fd);
  }
  fd = -1;
  return Lock::Failed;
}

// True when the process at the other end of `socket` runs as this user: only the user's own
// copies may hand over to each other.
bool peerIsUs(const QLocalSocket& socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  const auto fd = static_cast<int>(socket.socketDescriptor());
  return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& preferencesFile, QObject* parent) : QObject(parent) {
  // The path's bytes, whatever they are: a name that is not UTF-8 is still one file.
  const std::string file = absolutePreferences(preferencesFile).native();
  const std::string digest =
      QCryptographicHash::hash(QByteArray(file.data(), static_cast<qsizetype>(file.size())), QCryptographicHash::Sha256)
          .toHex()
          .left(24)
          .toStdString();
  folder_ = privateFolder();
  if (folder_.empty()) return;
  socketPath_ = folder_ + "/" + digest;
  lockPath_ = socketPath_ + ".lock";
}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

SingleInstance::Claim SingleInstance::claim() {
  if (folder_.empty()) return Claim::Run;
  switch (takeLock(lockPath_, lockFd_)) {
    case Lock::Held:
      return askRunningInstance();
    case Lock::Failed:
      Log("Cannot lock %s: %s; not guarding against a second copy", lockPath_.c_str(), std::strerror(errno));
      return Claim::Run;
    case Lock::Taken:
      break;
  }
  listen();
  return Claim::Run;
}

void SingleInstance::listen() {
  // Holding the lock, this is the only copy that may listen here: whatever is at the name is
  // left from one that ended.
  clearAway(socketPath_);
  server_ = new QLocalServer(this);
  // The folder is private already; the socket needs no permissions of its own.
  server_->setSocketOptions(QLocalServer::NoOptions);
  if (!server_->listen(QFile::decodeName(QByteArray::fromStdString(socketPath_)))) {
    // Still the one copy: later starts find the lock held and do not run beside this one.
    Log("Cannot listen for later starts at %s: %s", socketPath_.c_str(), server_->errorString().toUtf8().constData());
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
}

void SingleInstance::serve(QLocalSocket* socket) {
  if (!peerIsUs(*socket)) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  // At the cap the oldest goes: a real request is answered as soon as it arrives, so the
  // oldest is the one most likely to be saying nothing.
  if (connections_.size() >= kMaxConnections) {
    QLocalSocket* oldest = connections_.front();
    connections_.erase(connections_.begin());
    oldest->abort();
    oldest->deleteLater();
  }
  connections_.push_back(socket);
  connect(socket, &QObject::destroyed, this, [this, socket] { std::erase(connections_, socket); });
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // Gone from the list at once, not only when it is deleted, so that the cap counts only
  // the connections still served.
  connect(socket, &QLocalSocket::disconnected, this, [this, socket] { std::erase(connections_, socket); });
  QTimer::singleShot(kIdleMilliseconds, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
      return;
    }
    const QByteArray request = socket->readLine(kMaxRequestBytes);
    if (request == kActivate) {
      emit activationRequested();
      // Said only once the window has been asked to come forward: the later start reports
      // success on this answer alone.
      socket->write(kActivated);
      socket->flush();
    }
    socket->disconnectFromServer();
  });
}

SingleInstance::Claim SingleInstance::askRunningInstance() {
  const QString name = QFile::decodeName(QByteArray::fromStdString(socketPath_));
  // The first copy takes the lock just before it listens: give it a moment.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kConnectMilliseconds) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(300)) {
      QThread::msleep(100);
      continue;
    }
    if (!peerIsUs(socket)) {
      Log("The process listening at %s is not this user's; not starting a second copy", socketPath_.c_str());
      return Claim::NoAnswer;
    }
    socket.write(kActivate);
    QElapsedTimer answering;
    answering.start();
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxRequestBytes &&
           socket.state() == QLocalSocket::ConnectedState) {
      const qint64 left = kAnswerMilliseconds - answering.elapsed();
      if (left <= 0) break;
      if (socket.waitForReadyRead(static_cast<int>(left))) answer += socket.readAll();
    }
    answer += socket.readAll();
    return answer.startsWith(kActivated) ? Claim::HandedOver : Claim::NoAnswer;
  }
  return Claim::NoAnswer;
}

}  // namespace tavimo
