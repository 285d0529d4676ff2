/*
 * Hands files to other desktop programs and builds the clipboard form of file lists. open() and
 * the fallbacks of showInFolder() meet in runOpener(), which turns the helper's outcome into the
 * caller's error text. The callback may run before the call returns, as when the file or xdg-open
 * is missing, or later from the event loop, so callers must be ready for both.
 */
#include "DesktopFiles.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include "platform/qt/DesktopCommand.h"

namespace tavimo {

namespace {

// `what` completes the sentence for a failed lookup: status 3 with "file manager" gives "xdg-open
// says no file manager was found."
void runOpener(const QString& target, const QString& what, const DesktopFiles::Done& done) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    done(QStringLiteral("No program can open it: xdg-open (from xdg-utils) is not installed."));
    return;
  }
  DesktopCommand::run(opener, {target}, [done, what](const DesktopCommand::Outcome& outcome) {
    done(outcome.started
             ? QString()
             : QStringLiteral("xdg-open says %1.").arg(DesktopCommand::explainStatus(outcome.exitCode, what)));
  });
}

}  // namespace

void DesktopFiles::open(const QString& path, const Done& done) {
  if (!QFileInfo::exists(path)) {
    done(QStringLiteral("\u201c%1\u201d is no longer there.").arg(QDir::toNativeSeparators(path)));
    return;
  }
  runOpener(path, QStringLiteral("program for this file"), done);
}

void DesktopFiles::showInFolder(const QString& path, const Done& done) {
  const QString folder = QFileInfo(path).absolutePath();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    runOpener(folder, QStringLiteral("file manager"), done);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  // The wait is limited to 5000 ms; a timeout counts as an error and leads to the folder fallback.
  // The watcher has no parent, so its handler must delete it.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, done] {
    watcher->deleteLater();
    // No file manager answers on the bus (none installed, or none that speaks the
    // interface): the folder itself is the next best thing.
    if (watcher->isError()) {
      runOpener(folder, QStringLiteral("file manager"), done);
      return;
    }
    done(QString());
  });
}

// The caller owns the result until it passes it on, as copyToClipboard() does.
QMimeData* DesktopFiles::mimeDataFor(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  QByteArray copied = "copy";
  QStringList plain;
  for (const QString& path : paths) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    urls << url;
    copied += '\n' + url.toEncoded();
    plain << QFileInfo(path).absoluteFilePath();
  }
  data->setUrls(urls);
  data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
  data->setText(plain.join(QLatin1Char('\n')));
  return data;
}

void DesktopFiles::copyToClipboard(const QStringList& paths) {
  QGuiApplication::clipboard()->setMimeData(mimeDataFor(paths));  // the clipboard owns the data
}

}  // namespace tavimo
