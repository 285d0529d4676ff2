#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace tavimo {

// One running app per preferences file, as desktop apps are: two copies writing one file
// would each overwrite the other's settings. The first start holds a lock and listens on a
// local socket, both named after the preferences file's path and kept in a folder private to
// the user ($XDG_RUNTIME_DIR/tavimo, or tavimo-UID in the temporary folder, owned by the
// user with mode 0700). A later start finds the lock held, asks the first to come to the
// front and ends once the first has said that it did.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    Run,         // this process is the one that runs
    HandedOver,  // another runs on these preferences and has brought its window to the front
    NoAnswer,    // another holds these preferences but did not answer; do not run beside it
  };

  explicit SingleInstance(const std::filesystem::path& preferencesFile, QObject* parent = nullptr);
  ~SingleInstance() override;

  Claim claim();

  // An idle connection is closed after this long, and no more than this many are served at
  // once, so that nothing can tie the app up by connecting and saying nothing.
  static constexpr int kIdleMilliseconds = 2000;
  static constexpr size_t kMaxConnections = 8;

 signals:
  // Another start asked this one to show itself.
  void activationRequested();

 private:
  Claim askRunningInstance();
  void listen();
  void serve(QLocalSocket* socket);

  std::string folder_;  // empty when no private folder could be had: the app runs unguarded
  std::string lockPath_;
  std::string socketPath_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
  std::vector<QLocalSocket*> connections_;  // served now, oldest first
};

}  // namespace tavimo
