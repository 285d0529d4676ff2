/*
 * Saves the picture through SaveToPicturesService, hands the saved path to xdg-open, and reports
 * the result through done. The steps run in order, and the first one that fails reports its own
 * failure and ends the work.
 */
#include "OpenInViewerService.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/qt/DesktopCommand.h"
#include "platform/qt/SaveToPicturesService.h"

namespace tavimo {

QString OpenInViewerService::program() { return QStandardPaths::findExecutable(QStringLiteral("xdg-open")); }

bool OpenInViewerService::isAvailable() const { return !program().isEmpty(); }

void OpenInViewerService::share(const ImageItem& item, QWidget* /*parent*/, Completion done) {
  // Looked up before saving, so that no file is written when there is nothing to open it with.
  const QString opener = program();
  const QString title = QStringLiteral("Could Not Open the Picture");
  if (opener.isEmpty()) {
    done(Result::failed(title, QStringLiteral("No image viewer can be started: xdg-open is not installed.")));
    return;
  }
  const PictureFile::Result saved = SaveToPicturesService::save(item);
  if (!saved.ok()) {
    done(SaveToPicturesService::saveFailed(saved, SaveToPicturesService::folder()));
    return;
  }
  // The callback holds its own copies of done, title and the path, so it does not depend on the
  // locals of share.
  DesktopCommand::run(opener, {saved.path}, [done, title, path = saved.path](const DesktopCommand::Outcome& outcome) {
    if (outcome.started) {
      done(Result::finished());
      return;
    }
    // The file is kept when the viewer fails, so the message tells where it is.
    done(Result::failed(title, QStringLiteral("The picture could not be opened: xdg-open says %1. It is "
                                              "saved as \u201c%2\u201d.")
                                   .arg(DesktopCommand::explainStatus(outcome.exitCode, QStringLiteral("image viewer")),
                                        QDir::toNativeSeparators(path))));
  });
}

}  // namespace tavimo
