#include "SaveAsService.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/qt/ImageItem.h"
#include "platform/qt/PictureFile.h"
#include "platform/qt/SaveToPicturesService.h"

namespace tavimo {
namespace {

const QString kPngFilter = QStringLiteral("PNG image (*.png)");
const QString kJpegFilter = QStringLiteral("JPEG image (*.jpg *.jpeg)");

// Writes the picture where the user asked. A name the dialog confirmed may replace its file;
// a name we had to complete must not replace anything the user never saw.
PictureFile::Result writeChosen(const QString& path, const QImage& picture) {
  const QFileInfo info(path);
  const QString ending = info.suffix().toLower();
  if (ending == QLatin1String("jpg") || ending == QLatin1String("jpeg")) {
    return PictureFile::writeReplacing(path, PictureFile::Format::Jpeg, picture);
  }
  if (ending == QLatin1String("png")) return PictureFile::writeReplacing(path, PictureFile::Format::Png, picture);
  return PictureFile::writeNew(info.absolutePath(), info.fileName(), PictureFile::Format::Png, picture);
}

}  // namespace

void SaveAsService::share(const ImageItem& item, QWidget* parent, Completion done) {
  QString start = SaveToPicturesService::folder();
  if (!QFileInfo(start).isDir()) start = SaveToPicturesService::picturesFolder();
  if (!QFileInfo(start).isDir()) start = QDir::homePath();

  auto* dialog = new QFileDialog(parent, QStringLiteral("Save Picture As"), start);
  dialog_ = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters({kPngFilter, kJpegFilter});
  dialog->setDefaultSuffix(QStringLiteral("png"));
  dialog->selectFile(SaveToPicturesService::newBaseName() + QStringLiteral(".png"));
  // A name typed without an ending takes the one of the kind chosen in the dialog.
  QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
    dialog->setDefaultSuffix(filter == kJpegFilter ? QStringLiteral("jpg") : QStringLiteral("png"));
  });

  // Exactly one of the two answers reaches `done`: a chosen file, or the dialog closed.
  auto pending = std::make_shared<Completion>(std::move(done));
  const QImage picture = item.picture();
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [pending, picture](const QString& path) {
    if (!*pending) return;
    const Completion finish = std::move(*pending);
    *pending = nullptr;
    const PictureFile::Result result = writeChosen(path, picture);
    finish(result.ok() ? Result::finished(result.path)
                       : SaveToPicturesService::saveFailed(result, QFileInfo(path).absolutePath()));
  });
  QObject::connect(dialog, &QDialog::finished, dialog, [pending](int) {
    if (!*pending) return;
    const Completion finish = std::move(*pending);
    *pending = nullptr;
    finish(Result::cancelled());
  });
  dialog->open();
}

}  // namespace tavimo
