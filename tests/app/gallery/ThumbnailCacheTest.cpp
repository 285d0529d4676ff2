#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include "platform/qt/ThumbnailCache.h"
#include "platform/qt/ThumbnailLoader.h"
#include "tests/app/gallery/GalleryTestSupport.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

using testing::setModified;
using testing::writePicture;

struct CacheFixture : ::testing::Test {
  void SetUp() override {
    testing::qtApp();
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("Pictures/Tavimo"));
  }
  QString picture(const QString& name) const { return dir.filePath(QStringLiteral("Pictures/Tavimo/") + name); }
  QTemporaryDir dir;
};

// The names and keys are what the desktop's other readers look for: a thumbnail we make is
// one a file manager reuses, and the other way round.
TEST_F(CacheFixture, AThumbnailFollowsTheDesktopsNamingAndKeys) {
  ThumbnailCache ours(dir.filePath(QStringLiteral("thumbnails")));
  const QString original = writePicture(picture(QStringLiteral("Tavimo 100% sure.png")), Qt::red, 640, 480);
  setModified(original, 42);
  ASSERT_FALSE(ThumbnailLoader::make(ours, original, false).isNull());

  const QByteArray uri = QUrl::fromLocalFile(original).toEncoded();
  EXPECT_TRUE(uri.contains("Tavimo%20100%25%20sure.png")) << uri.constData();
  const QString expected = dir.filePath(QStringLiteral("thumbnails/large/")) +
                           QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + QStringLiteral(".png");
  ASSERT_TRUE(QFileInfo::exists(expected));
  const QImage stored(expected);
  EXPECT_EQ(stored.text(QStringLiteral("Thumb::URI")).toUtf8(), uri);
  EXPECT_EQ(stored.text(QStringLiteral("Thumb::MTime")), QString::number(1'700'000'042));
  EXPECT_EQ(stored.text(QStringLiteral("Thumb::Size")), QString::number(QFileInfo(original).size()));
  EXPECT_EQ(stored.text(QStringLiteral("Thumb::Mimetype")), QStringLiteral("image/png"));
  EXPECT_EQ(stored.size(), QSize(256, 192));
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(expected).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(QFile::encodeName(dir.filePath(QStringLiteral("thumbnails/large"))).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// One made by someone else is used as it is, as long as it still fits the file: a changed
// file, another file's thumbnail under its name, or a different size are not.
TEST_F(CacheFixture, AnExistingThumbnailIsReusedOnlyWhileItFitsTheFile) {
  ThumbnailCache ours(dir.filePath(QStringLiteral("thumbnails")));
  const QString original = writePicture(picture(QStringLiteral("a.png")), Qt::red, 320, 240);
  setModified(original, 7);
  const QFileInfo info(original);

  struct Case {
    const char* what;
    QString uri;
    qint64 mtime;
    qint64 size;
    bool reused;
  };
  const QString uri = QString::fromUtf8(ThumbnailCache::uriFor(original));
  const Case cases[] = {
      {"fits", uri, 1'700'000'007, info.size(), true},
      {"file changed since", uri, 1'700'000'006, info.size(), false},
      {"another file's", uri + QStringLiteral("x"), 1'700'000'007, info.size(), false},
      {"other size", uri, 1'700'000'007, info.size() + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage theirs(256, 192, QImage::Format_RGB32);
    theirs.fill(Qt::green);  // not the original's colour: only a reused thumbnail is green
    theirs.setText(QStringLiteral("Thumb::URI"), c.uri);
    theirs.setText(QStringLiteral("Thumb::MTime"), QString::number(c.mtime));
    theirs.setText(QStringLiteral("Thumb::Size"), QString::number(c.size));
    const QString path = ours.pathFor(original, ThumbnailCache::Size::Large);
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    ASSERT_TRUE(theirs.save(path));

    const QImage got = ThumbnailLoader::make(ours, original, false);
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(QColor(got.pixel(10, 10)) == QColor(Qt::green), c.reused);
  }
}

// A file that cannot be read is remembered as failed until it changes, and never crashes.
TEST_F(CacheFixture, ABrokenFileFailsOnceUntilItChanges) {
  ThumbnailCache ours(dir.filePath(QStringLiteral("thumbnails")));
  const QString broken = picture(QStringLiteral("broken.png"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\x89PNG\r\n\x1a\n truncated");
  file.close();
  setModified(broken, 1);
  const QString video = picture(QStringLiteral("text.webm"));
  QFile fake(video);
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
  fake.write("not a video at all");
  fake.close();

  // A drawing under a picture's name is no picture of ours, and must not pull in the file it
  // points at.
  const QString drawing =
      testing::writeJunk(picture(QStringLiteral("drawing.png")),
                         "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><text y='8'>x</text></svg>");
  for (const auto& [path, isVideo] : {std::pair{broken, false}, std::pair{video, true}, std::pair{drawing, false}}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_TRUE(ThumbnailLoader::make(ours, path, isVideo).isNull());
    EXPECT_TRUE(ours.hasFailed(path));
  }
  writePicture(broken, Qt::blue);
  setModified(broken, 2);
  EXPECT_FALSE(ours.hasFailed(broken));
  EXPECT_FALSE(ThumbnailLoader::make(ours, broken, false).isNull());
}

TEST_F(CacheFixture, AVideosThumbnailIsItsFirstFrame) {
  ThumbnailCache ours(dir.filePath(QStringLiteral("thumbnails")));
  const QString video = picture(QStringLiteral("clip.webm"));
  ASSERT_TRUE(testing::writeVideo(video, /*red*/ 4));
  const QImage got = ThumbnailLoader::make(ours, video, true);
  ASSERT_FALSE(got.isNull());
  EXPECT_EQ(got.size(), QSize(96, 64));
  const QColor middle(got.pixel(48, 32));
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green(), 60);
  EXPECT_TRUE(QFileInfo::exists(ours.pathFor(video, ThumbnailCache::Size::Large)));
}

}  // namespace
}  // namespace tavimo
