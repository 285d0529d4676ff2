#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cstdlib>

#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

struct Icon {
  const char* alias;
  bool monochrome;  // bar icons: one ink colour, shaded only by coverage
};

constexpr Icon kIcons[] = {
    {"19-gear.svg", true},    {"shutter.svg", true},    {"switch-camera.svg", true},   {"all-effects.svg", true},
    {"gallery.svg", true},    {"main-menu.svg", true},  {"tavimo.svg", false},         {"share-save.svg", true},
    {"share-copy.svg", true}, {"share-mail.svg", true}, {"share-save-as.svg", true},   {"share-view.svg", true},
    {"share-more.svg", true}, {"record.svg", false},    {"stop-recording.svg", false},  // the red of a recording
};

QString resource(const char* alias) { return QStringLiteral(":/icons/") + QString::fromLatin1(alias); }

QImage drawnByQt(const char* alias, int size) {
  return QIcon(resource(alias)).pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The same drawing by librsvg, which implements all of SVG: where Qt's SVG Tiny renderer
// silently leaves a feature out (masks, filters, CSS), the two pictures part.
QImage drawnByLibrsvg(const QString& rsvg, const char* alias, int size) {
  QFile file(resource(alias));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QProcess process;
  process.start(rsvg, {QStringLiteral("--width=%1").arg(size), QStringLiteral("--height=%1").arg(size)});
  process.write(file.readAll());
  process.closeWriteChannel();
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {};
  return QImage::fromData(process.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_ARGB32);
}

TEST(ResourcesTest, IconsDrawAtDeviceResolution) {
  testing::qtApp();
  for (const Icon& icon : kIcons) {
    SCOPED_TRACE(icon.alias);
    // The icon engine draws the vector at the device pixel ratio, so a 2x screen gets 48 px.
    const QPixmap pixmap = QIcon(resource(icon.alias)).pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(pixmap.toImage().size(), QSize(48, 48));
  }
}

TEST(ResourcesTest, BarIconsUseOneInkColour) {
  testing::qtApp();
  for (const Icon& icon : kIcons) {
    if (!icon.monochrome) continue;
    SCOPED_TRACE(icon.alias);
    const QImage image = drawnByQt(icon.alias, 48);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() == 0) continue;
        if (c.alpha() > 128) ++inked;
        // Edges are antialiased by coverage only; their colour, un-premultiplied, stays the ink.
        if (c.alpha() >= 64) {
          ASSERT_NEAR(c.red(), 0x20, 6) << x << "," << y;
          ASSERT_NEAR(c.green(), 0x20, 6) << x << "," << y;
          ASSERT_NEAR(c.blue(), 0x20, 6) << x << "," << y;
        }
      }
    }
    // Enough ink to read on a bar, and a transparent margin around it.
    EXPECT_GT(inked, image.width() * image.height() / 6);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  }
}

TEST(ResourcesTest, QtDrawsWhatTheSvgSays) {
  testing::qtApp();
  const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
  if (rsvg.isEmpty()) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is needed to compare";
  for (const Icon& icon : kIcons) {
    SCOPED_TRACE(icon.alias);
    constexpr int kSize = 96;
    const QImage reference = drawnByLibrsvg(rsvg, icon.alias, kSize);
    ASSERT_FALSE(reference.isNull()) << "rsvg-convert drew nothing";
    const QImage drawn = drawnByQt(icon.alias, kSize);
    ASSERT_EQ(drawn.size(), reference.size());
    int differing = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const QRgb a = drawn.pixel(x, y);
        const QRgb b = reference.pixel(x, y);
        const int d = std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        // Antialiasing differs by a few levels along edges; a dropped feature differs fully.
        if (d > 128) ++differing;
      }
    }
    EXPECT_LE(differing, kSize * kSize / 200) << differing << " pixels differ";
  }
}

// The settings button asks for "19-gear.png". The drawing behind that name is SVG: the
// image reader recognises it by its content, not by the name.
TEST(ResourcesTest, GearLoadsUnderItsPngName) {
  testing::qtApp();
  QImageReader reader(QStringLiteral(":/icons/19-gear.png"));
  EXPECT_EQ(reader.format(), QByteArray("svg"));
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(image.size(), QSize(24, 24));
  EXPECT_EQ(image, QImageReader(QStringLiteral(":/icons/19-gear.svg")).read());
}

}  // namespace
}  // namespace tavimo
