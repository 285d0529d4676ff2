#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

class QLocalServer;

namespace tavimo {

// One running app per preferences file, as desktop apps are: two copies writing one file
// would each overwrite the other's settings. The first start holds a lock beside the file
// and listens on a local socket named after it; a later start finds the lock held, asks the
// first to come to the front, and ends.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const std::filesystem::path& preferencesFile, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is the one that runs; false when another already does (it has
  // then been asked to come to the front).
  bool claim();

  const QString& serverName() const { return serverName_; }

 signals:
  // Another start asked this one to show itself.
  void activationRequested();

 private:
  bool askRunningInstance();

  QString serverName_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace tavimo
