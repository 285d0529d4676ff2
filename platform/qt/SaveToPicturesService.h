#pragma once

#include <filesystem>

#include "platform/qt/PictureFile.h"
#include "platform/qt/SharingService.h"

namespace tavimo {

// "Save to Pictures": a PNG of the picture as shown, in the Tavimo folder of the user's
// pictures folder, under a new name with the date and time each time. Finished when saved.
class SaveToPicturesService : public SharingService {
 public:
  QString title() const override { return QStringLiteral("Save to Pictures"); }
  QString iconPath() const override { return QStringLiteral(":/icons/share-save.svg"); }
  void share(const ImageItem& item, QWidget* parent, Completion done) override;

  // The pictures folder: $XDG_PICTURES_DIR when set, else the desktop's (user-dirs.dirs,
  // ~/Pictures by default); as the system's bytes, which need not be UTF-8.
  static std::filesystem::path picturesFolderPath();
  static QString picturesFolder();
  // Where saved pictures go: the "Tavimo" folder in the pictures folder. The path is what
  // is written to; the text is for showing.
  static std::filesystem::path folderPath();
  static QString folder();
  // "Tavimo_2024-05-31_18-04-59": the base name of a picture saved now.
  static QString newBaseName();
  // Saves the item's picture as a new PNG in folder(), the title and text in its text chunks.
  static PictureFile::Result save(const ImageItem& item);
  // What the user is told when a save into `folder` failed.
  static Result saveFailed(const PictureFile::Result& result, const QString& folder);
};

}  // namespace tavimo
