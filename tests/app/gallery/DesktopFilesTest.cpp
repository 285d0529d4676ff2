#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "platform/qt/DesktopFiles.h"
#include "tests/app/gallery/GalleryTestSupport.h"
#include "tests/platform/qt/QtTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {

// A stand-in file manager on the session bus: it only notes what it was asked to show.
class StandInFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString& /*startupId*/) { shown += uris; }
};

namespace {

using testing::FakePrograms;

// A session bus of the test's own, so neither the desktop's file manager nor its absence
// decides the outcome. Each test runs in a process of its own, so the app's session bus
// connection is made on this one.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
    address_ = daemon_.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
  }
  ~PrivateSessionBus() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  bool ok() const { return !address_.isEmpty(); }
  QString address() const { return QString::fromLatin1(address_); }

 private:
  QProcess daemon_;
  QByteArray address_;
};

TEST(DesktopFilesTest, ShowInFolderAsksTheFileManagerAndElseOpensTheFolder) {
  testing::qtApp();
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
  QTemporaryDir dir;
  const QString picture = testing::writePicture(dir.filePath(QStringLiteral("Tavimo 1.png")), Qt::red);
  FakePrograms programs;
  programs.add(QStringLiteral("xdg-open"));

  for (const bool fileManager : {true, false}) {
    SCOPED_TRACE(fileManager ? "a file manager on the bus" : "none");
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("standin"));
    StandInFileManager standIn;
    if (fileManager) {
      ASSERT_TRUE(other.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &standIn,
                                       QDBusConnection::ExportAllSlots));
      ASSERT_TRUE(other.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }
    bool done = false;
    QString error = QStringLiteral("not called");
    DesktopFiles::showInFolder(picture, [&](const QString& e) {
      done = true;
      error = e;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    EXPECT_EQ(error, QString());
    if (fileManager) {
      EXPECT_EQ(standIn.shown, QStringList{QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded)});
      EXPECT_FALSE(programs.ran(QStringLiteral("xdg-open")));
      other.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
      other.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    } else {
      EXPECT_EQ(programs.arguments(QStringLiteral("xdg-open")), QStringList{dir.path()});
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
  }
}

}  // namespace
}  // namespace tavimo

#include "DesktopFilesTest.moc"
