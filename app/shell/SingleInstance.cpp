#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <system_error>

#include "platform/core/Log.h"

namespace tavimo {
namespace {

constexpr char kActivate[] = "activate\n";

std::filesystem::path absolutePreferences(const std::filesystem::path& path) {
  std::error_code ec;
  // The folder may not exist yet; the file certainly may not. Make the name absolute and
  // resolve what exists, so two spellings of one file are one app.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return absolute.empty() ? path : absolute;
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& preferencesFile, QObject* parent) : QObject(parent) {
  const std::filesystem::path file = absolutePreferences(preferencesFile);
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(file.string()), QCryptographicHash::Sha256).toHex().left(24);
  serverName_ = QStringLiteral("tavimo-") + QString::fromLatin1(digest);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  lock_ = std::make_unique<QLockFile>(QString::fromStdString(file.string() + ".instance-lock"));
  // A lock left by a process that died is taken over at once.
  lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();
}

bool SingleInstance::claim() {
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) {
      if (askRunningInstance()) return false;
      Log("Another Tavimo uses these preferences but does not answer; starting anyway");
      return true;
    }
    // A folder where no lock can be made: run without the guard rather than not at all.
    Log("Cannot make a lock beside the preferences file; not guarding against a second copy");
    return true;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(serverName_);  // a socket left by a process that died
  if (!server_->listen(serverName_)) {
    Log("Cannot listen for later starts: %s", server_->errorString().toUtf8().constData());
    return true;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->readAll().contains("activate")) emit activationRequested();
        socket->disconnectFromServer();
      });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  return true;
}

bool SingleInstance::askRunningInstance() {
  // The first copy may still be starting: give it a moment to listen.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 3000) {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (socket.waitForConnected(300)) {
      socket.write(kActivate);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      if (sent) return true;
    }
    QThread::msleep(100);
  }
  return false;
}

}  // namespace tavimo
