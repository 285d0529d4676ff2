/*
 * Saves the picture to a file, passes its path to xdg-email and reports the outcome through done.
 * A missing mailer or a failed save ends the share at once; otherwise done waits for
 * DesktopCommand's verdict.
 */
#include "EmailService.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/qt/DesktopCommand.h"
#include "platform/qt/ImageItem.h"
#include "platform/qt/SaveToPicturesService.h"

namespace tavimo {

QString EmailService::program() { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); }

bool EmailService::isAvailable() const { return !program().isEmpty(); }

void EmailService::share(const ImageItem& item, QWidget* /*parent*/, Completion done) {
  const QString mailer = program();
  const QString title = QStringLiteral("Could Not Start the Mail Program");
  if (mailer.isEmpty()) {
    done(Result::failed(title, QStringLiteral("No mail program can be started: xdg-email is not installed.")));
    return;
  }
  // The mailer is looked up before this, so no picture is left behind when there is nothing to
  // send it with.
  const PictureFile::Result saved = SaveToPicturesService::save(item);
  if (!saved.ok()) {
    done(SaveToPicturesService::saveFailed(saved, SaveToPicturesService::folder()));
    return;
  }
  // Each value is an argument of its own, so spaces and quotes in the title or text need no
  // escaping.
  const QStringList arguments = {QStringLiteral("--utf8"),
                                 QStringLiteral("--subject"),
                                 item.title(),
                                 QStringLiteral("--body"),
                                 item.text(),
                                 QStringLiteral("--attach"),
                                 saved.path};
  DesktopCommand::run(mailer, arguments, [done, title, path = saved.path](const DesktopCommand::Outcome& outcome) {
    if (outcome.started) {
      done(Result::finished());
      return;
    }
    // One arg() call fills both places, so a "%1" inside the path is not itself replaced.
    done(Result::failed(title, QStringLiteral("The mail program could not be started: xdg-email says %1. The "
                                              "picture is saved as \u201c%2\u201d.")
                                   .arg(DesktopCommand::explainStatus(outcome.exitCode, QStringLiteral("mail program")),
                                        QDir::toNativeSeparators(path))));
  });
}

}  // namespace tavimo
