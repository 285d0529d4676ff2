/*
 * Writes pictures through PictureFile into a temporary folder and reads the disk back to check
 * names, contents and errors. A Result carries either the path written or an errno value with a
 * readable reason. The failure test first stores one good file, so that each later failure can be
 * checked against its bytes and the folder's listing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <cerrno>

#include "platform/qt/ImageView.h"
#include "platform/qt/PictureFile.h"
#include "tests/platform/qt/QtTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

using testing::entriesOf;

// A file that cannot be opened gives an empty array. A lost Kept.png would still be noticed, since
// the bytes it is compared with come from a successful write.
QByteArray contentsOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PictureFileTest, NewFilesNeverReplaceOneAnother) {
  testing::qtApp();
  QTemporaryDir dir;
  // None of these three levels exists yet, so the first write has to make them all.
  const QString folder = dir.filePath(QStringLiteral("made/on/demand"));
  const QImage first = uprightQImage(*testing::noisyPicture(kImageOrientationRight, 1));
  const QImage second = uprightQImage(*testing::noisyPicture(kImageOrientationRight, 2));

  // One base name is used three times: the second PNG finds Shot.png taken and becomes Shot-2.png,
  // while the JPEG keeps the plain name because Shot.jpg is free.
  const PictureFile::Result a = PictureFile::writeNew(folder, QStringLiteral("Shot"), PictureFile::Format::Png, first);
  const PictureFile::Result b = PictureFile::writeNew(folder, QStringLiteral("Shot"), PictureFile::Format::Png, second);
  const PictureFile::Result c = PictureFile::writeNew(folder, QStringLiteral("Shot"), PictureFile::Format::Jpeg, first);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << a.error << " " << b.error << " " << c.error;
  EXPECT_EQ(a.path, folder + QStringLiteral("/Shot.png"));
  EXPECT_EQ(b.path, folder + QStringLiteral("/Shot-2.png"));
  EXPECT_EQ(c.path, folder + QStringLiteral("/Shot.jpg"));
  EXPECT_EQ(entriesOf(folder), (QStringList{"Shot-2.png", "Shot.jpg", "Shot.png"})) << "no temporary file is left";
  // PNG is lossless, so the pixels must match exactly once both are in one format. JPEG is not, so
  // only its format is checked.
  EXPECT_EQ(QImage(a.path).convertToFormat(QImage::Format_RGB32), first);
  EXPECT_EQ(QImage(b.path).convertToFormat(QImage::Format_RGB32), second);
  EXPECT_EQ(QImageReader(c.path).format(), "jpeg");
}

TEST(PictureFileTest, AFailureLeavesNothingBehindAndTouchesNothing) {
  testing::qtApp();
  QTemporaryDir dir;
  const QImage picture = uprightQImage(*testing::noisyPicture(kImageOrientationRight));
  const QString folder = dir.filePath(QStringLiteral("Tavimo"));
  ASSERT_TRUE(PictureFile::writeNew(folder, QStringLiteral("Kept"), PictureFile::Format::Png, picture).ok());
  const QByteArray kept = contentsOf(folder + QStringLiteral("/Kept.png"));

  {
    // A full disk, as root sees it too: the write fails part-way through.
    testing::FileSizeLimit limit(16 * 1024);
    // The limit of 16384 bytes lasts until this block ends, so the picture must encode to more
    // than that for either write to fail.
    const PictureFile::Result full =
        PictureFile::writeNew(folder, QStringLiteral("Kept"), PictureFile::Format::Png, picture);
    EXPECT_EQ(full.error, EFBIG);
    EXPECT_FALSE(full.reason().isEmpty());
    // The target already exists here, so a failed replacement must leave the old file whole, which
    // the byte comparison after the block checks.
    const PictureFile::Result replaced =
        PictureFile::writeReplacing(folder + QStringLiteral("/Kept.png"), PictureFile::Format::Png, picture);
    EXPECT_EQ(replaced.error, EFBIG);
  }
  EXPECT_EQ(entriesOf(folder), QStringList{"Kept.png"});
  EXPECT_EQ(contentsOf(folder + QStringLiteral("/Kept.png")), kept);

  // A folder that cannot be made: its parent is a file.
  QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const PictureFile::Result nowhere = PictureFile::writeNew(dir.filePath(QStringLiteral("not-a-folder/Tavimo")),
                                                            QStringLiteral("Shot"), PictureFile::Format::Png, picture);
  // The reason names the parent that is in the way, not the folder that was asked for.
  EXPECT_EQ(nowhere.error, ENOTDIR);
  EXPECT_EQ(nowhere.reason(), QStringLiteral("\u201c%1\u201d is a regular file, not a folder")
                                  .arg(dir.filePath(QStringLiteral("not-a-folder"))));
  EXPECT_TRUE(nowhere.path.isEmpty());

  // Nothing to encode: nothing touches the disk.
  const PictureFile::Result empty = PictureFile::writeNew(dir.filePath(QStringLiteral("never")), QStringLiteral("Shot"),
                                                          PictureFile::Format::Png, {});
  EXPECT_FALSE(empty.ok());
  // The missing folder shows that a null picture is refused before the folder is made.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never"))));
}

}  // namespace
}  // namespace tavimo
