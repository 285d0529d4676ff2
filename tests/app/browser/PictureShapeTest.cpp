#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/browser/EffectOverview.h"
#include "app/browser/EffectOverviewCell.h"
#include "app/browser/OverviewGeometry.h"
#include "app/browser/PagerGeometry.h"
#include "app/capture/PictureFormat.h"
#include "platform/core/UserDefaults.h"
#include "tests/app/browser/BrowserTestSupport.h"

namespace tavimo {
namespace {

using testing::kChrome;
using testing::MainScreen;
using testing::waitFor;

// A back camera filming for landscape pages: its 480 x 360 frames are shown as filmed
// (orientation Up), the shape a landscape page takes.
std::shared_ptr<FakeCamera> landscapeCamera() {
  return FakeCamera::make("back", CaptureDevicePosition::Back, VideoDimensions{480, 360});
}

std::shared_ptr<UserDefaults> storeWith(PictureShape shape, std::optional<int32_t> page = std::nullopt) {
  auto store = UserDefaults::inMemory();
  choosePictureShape(*store, shape);
  if (page) store->setInteger(*page, "ScrollPage");
  return store;
}

// Lays the window out for landscape pages `pageWidth` wide.
void fitLandscape(MainScreen& m, int pageWidth) {
  m.window->resize(pageWidth, pageWidth * 3 / 4 + kChrome);
  QCoreApplication::processEvents();
}

bool shownLandscape(const ImageRef& image) {
  return image && image->displayWidth() == 480 && image->displayHeight() == 360;
}

TEST(PictureShapeTest, GeometryFollowsTheShape) {
  EXPECT_EQ(pageAspect(PictureShape::Portrait).across * 4, pageAspect(PictureShape::Portrait).down * 3);
  EXPECT_EQ(pageAspect(PictureShape::Landscape).across * 3, pageAspect(PictureShape::Landscape).down * 4);
  struct Frame {
    int areaW, areaH;
    PictureShape shape;
    PageFrame frame;
  };
  const Frame frames[] = {
      {480, 640, PictureShape::Portrait, {0, 0, 480, 640}},
      {640, 480, PictureShape::Landscape, {0, 0, 640, 480}},
      {1920, 1080, PictureShape::Portrait, {555, 0, 810, 1080}},
      {1920, 1080, PictureShape::Landscape, {240, 0, 1440, 1080}},
      {360, 480, PictureShape::Landscape, {0, 105, 360, 270}},
      {800, 1000, PictureShape::Landscape, {0, 200, 800, 600}},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << f.areaW << "x" << f.areaH << " " << pictureShapeName(f.shape));
    const PageFrame got = centredPageFrame(f.areaW, f.areaH, pageAspect(f.shape));
    EXPECT_EQ(got.x, f.frame.x);
    EXPECT_EQ(got.y, f.frame.y);
    EXPECT_EQ(got.width, f.frame.width);
    EXPECT_EQ(got.height, f.frame.height);
  }
  struct Picture {
    uint32_t w, h;
    bool portrait, landscape;
  };
  const Picture pictures[] = {{360, 480, true, false},
                              {480, 360, false, true},
                              {1440, 1080, false, true},
                              {1080, 1440, true, false},
                              {64, 64, true, true}};
  for (const Picture& p : pictures) {
    EXPECT_EQ(pictureSuitsShape(p.w, p.h, PictureShape::Portrait), p.portrait) << p.w << "x" << p.h;
    EXPECT_EQ(pictureSuitsShape(p.w, p.h, PictureShape::Landscape), p.landscape) << p.w << "x" << p.h;
  }
}

// The strip's arithmetic on 4:3 pages: page k at k x W, the content 11 pages wide, the
// stored page opened, and key steps that wrap around at both ends.
TEST(PictureShapeTest, LandscapePagesAreFourByThreeWithTheStripsArithmetic) {
  for (const int pageWidth : {640, 480}) {
    SCOPED_TRACE(pageWidth);
    auto camera = landscapeCamera();
    MainScreen m({camera}, 360, storeWith(PictureShape::Landscape, 1));
    fitLandscape(m, pageWidth);
    const float W = static_cast<float>(pageWidth);
    EXPECT_EQ(m.screen->pictureShape(), PictureShape::Landscape);
    EXPECT_EQ(m.strip()->frameSize().toSize(), QSize(pageWidth, pageWidth * 3 / 4));
    EXPECT_EQ(m.strip()->contentSize(), QSizeF(11 * W, 300.0));
    const std::vector<ImageView*> views = m.imageViews();
    ASSERT_EQ(views.size(), 11u);
    for (int k = 0; k < 11; ++k) EXPECT_EQ(views[k]->geometry(), QRect(k * pageWidth, 0, pageWidth, pageWidth * 3 / 4));
    EXPECT_FLOAT_EQ(m.offset(), W);

    m.screen->setFocus();
    ASSERT_TRUE(m.swipe(-1));
    EXPECT_EQ(m.page(), 9);
    EXPECT_FLOAT_EQ(m.offset(), 9 * W);
    EXPECT_EQ(m.stored(), 9);
    ASSERT_TRUE(m.swipe(+1));
    EXPECT_EQ(m.page(), 1);
    EXPECT_EQ(m.stored(), 1);
    ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
    EXPECT_TRUE(shownLandscape(m.imageViewAt(1)->image()));
  }
}

// Live frames and stills of the page's own shape are shown; one of the other shape is not.
TEST(PictureShapeTest, LandscapePagesShowOnlyPicturesOfTheirShape) {
  auto camera = landscapeCamera();
  MainScreen m({camera}, 360, storeWith(PictureShape::Landscape, 4));
  fitLandscape(m, 640);
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  const ImageRef shown = m.imageViewAt(4)->image();
  EXPECT_TRUE(shownLandscape(shown));

  // A portrait frame (360 x 480, shown as it is) leaves the picture as it was.
  ASSERT_TRUE(camera->pushFrameAndWait(FakeCamera::patternFrame(360, 480, 2)));
  QCoreApplication::processEvents();
  EXPECT_EQ(m.imageViewAt(4)->image(), shown);

  // A neighbour sliding into view gets a still of the last landscape frame: 4:3 as well.
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(3)));
  m.strip()->setContentOffset(QPointF(4.5 * 640, 0.0), false);
  ASSERT_TRUE(waitFor([&] { return m.hasPicture(5); }));
  EXPECT_TRUE(shownLandscape(m.imageViewAt(5)->image()));
  testing::drainRenders();
}

// A new shape while running: the pages take it at once on the same effect, the pictures
// of the old shape go, and frames still filmed in the old shape are not shown.
TEST(PictureShapeTest, SwitchingTheShapeKeepsThePageAndShowsNothingOfTheOldShape) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = storeWith(PictureShape::Portrait, 4);
  MainScreen m({camera}, 360, store);
  QSignalSpy changed(m.screen, &TavimoViewController::pictureShapeChanged);
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  const QString title = m.screen->title();

  // Filmed for portrait, and still on its way to the screen when the shape changes.
  ASSERT_TRUE(camera->pushFrameAndWait(camera->makeFrame(2)));
  choosePictureShape(*store, PictureShape::Landscape);
  m.screen->pictureFormatChanged();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<PictureShape>(), PictureShape::Landscape);
  // The window is left as it was here: the strip is the largest 4:3 it holds.
  const QSize landscape = m.strip()->frameSize().toSize();
  EXPECT_EQ(landscape.width() * 3, landscape.height() * 4);
  EXPECT_LT(landscape.height(), 480);
  EXPECT_EQ(m.page(), 4);
  EXPECT_EQ(m.screen->title(), title);
  EXPECT_EQ(m.stored(), 4);
  for (int k = 0; k < 11; ++k) EXPECT_FALSE(m.hasPicture(k)) << k;
  QCoreApplication::processEvents();
  EXPECT_FALSE(m.hasPicture(4));
  ASSERT_TRUE(m.showFrame(*camera, FakeCamera::patternFrame(480, 360, 3)));
  EXPECT_TRUE(shownLandscape(m.imageViewAt(4)->image()));

  // Back to portrait; the same choice again changes nothing.
  choosePictureShape(*store, PictureShape::Portrait);
  m.screen->pictureFormatChanged();
  m.screen->pictureFormatChanged();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(m.strip()->frameSize().toSize(), QSize(360, 480));
  EXPECT_FALSE(m.hasPicture(4));
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(4)));
}

TEST(PictureShapeTest, TheOverviewsCellsAreFourByThreeOnLandscapePages) {
  auto camera = landscapeCamera();
  MainScreen m({camera}, 360, storeWith(PictureShape::Landscape));
  fitLandscape(m, 640);
  m.screen->setFocus();
  QTest::keyClick(m.screen, Qt::Key_G);
  auto* grid = qobject_cast<EffectOverview*>(m.navigation->topViewController());
  ASSERT_NE(grid, nullptr);
  const uint64_t before = grid->framesShown();
  ASSERT_TRUE(camera->pushFrameAndWait(camera->makeFrame(5)));
  ASSERT_TRUE(waitFor([&] { return grid->framesShown() > before; }));
  for (int32_t cell = 0; cell < kOverviewCells; ++cell) {
    SCOPED_TRACE(cell);
    const auto* picture = grid->cellAt(cell)->findChild<ImageView*>();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width() * 3, picture->height() * 4);
    EXPECT_TRUE(shownLandscape(grid->cellAt(cell)->image()));
  }
}

// Escape goes to whatever is open over the picture first, and leaves full screen only when
// nothing is; F11 and the main menu's entry toggle it, and leaving gives the window back its
// size and place.
TEST(PictureShapeTest, FullScreenByF11AndTheMenuEscapeLastAndTheWindowPutBack) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera}, 360);
  ASSERT_TRUE(QTest::qWaitForWindowActive(m.window.get()));
  m.window->move(40, 30);
  QCoreApplication::processEvents();
  const QRect placed = m.window->geometry();
  QAction* entry = m.screen->fullScreenAction();
  EXPECT_EQ(entry->text(), QStringLiteral("Full Screen"));
  EXPECT_TRUE(entry->isCheckable());

  const auto escape = [] {
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Escape);
    QCoreApplication::processEvents();
  };
  const auto focusPicture = [&] {
    m.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m.window.get()));
    m.screen->setFocus();
  };

  m.screen->setFocus();
  QTest::keyClick(m.screen, Qt::Key_F11);
  const QSize screen = m.window->screen()->geometry().size();
  ASSERT_TRUE(
      waitFor([&] { return m.window->isFullScreen() && m.screen->isFullScreen() && m.screen->size() == screen; }));
  EXPECT_TRUE(entry->isChecked());
  // The picture fills the screen in its shape, the bars over it rather than beside it.
  const PageFrame expected = centredPageFrame(screen.width(), screen.height(), pageAspect(PictureShape::Portrait));
  EXPECT_EQ(m.strip()->frameSize().toSize(), QSize(expected.width, expected.height));
  EXPECT_EQ(m.screen->geometry(), QRect(QPoint(0, 0), screen));
  EXPECT_EQ(m.navigation->navigationBar()->geometry().top(), 0);
  EXPECT_EQ(m.toolbar()->geometry(), QRect(0, screen.height() - Toolbar::kHeight, screen.width(), Toolbar::kHeight));
  EXPECT_TRUE(m.navigation->navigationBar()->isVisible());
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));

  struct Opened {
    const char* what;
    std::function<void()> open;
    std::function<bool()> isOpen;
  };
  const Opened opened[] = {
      {"the grid", [&] { QTest::keyClick(m.screen, Qt::Key_G); },
       [&] { return m.navigation->topViewController() != m.screen; }},
      {"the settings", [&] { QTest::keyClick(m.screen, Qt::Key_Comma, Qt::ControlModifier); },
       [&] { return m.navigation->topViewController() != m.screen; }},
      {"the countdown", [&] { QTest::keyClick(m.screen, Qt::Key_Space, Qt::ShiftModifier); },
       [&] { return m.countdown()->isCounting(); }},
      {"the share menu", [&] { QTest::keyClick(m.screen, Qt::Key_Space); }, [&] { return m.shareMenu() != nullptr; }},
  };
  for (const Opened& o : opened) {
    SCOPED_TRACE(o.what);
    focusPicture();
    o.open();
    ASSERT_TRUE(waitFor(o.isOpen));
    escape();
    ASSERT_TRUE(waitFor([&] { return !o.isOpen(); }));
    EXPECT_TRUE(m.window->isFullScreen());
  }
  // The main menu, a popup of its own, closes on Escape too; its entry, checked while full
  // screen, toggles it.
  const auto mainMenu = [&](bool chooseEntry) {
    focusPicture();
    const bool wasFullScreen = m.window->isFullScreen();
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      QAction* item = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->text() == QStringLiteral("Full Screen")) item = a;
      }
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(item->isCheckable());
      EXPECT_EQ(item->isChecked(), wasFullScreen);
      if (chooseEntry) {
        menu->setActiveAction(item);
        QTest::keyClick(menu, Qt::Key_Return);
      } else {
        escape();
      }
    });
    m.screen->mainMenuClicked(m.screen->navigationItem().leftBarButtonItem);
    QCoreApplication::processEvents();
    EXPECT_EQ(m.window->isFullScreen(), chooseEntry ? !wasFullScreen : wasFullScreen);
  };
  mainMenu(false);
  mainMenu(true);
  ASSERT_TRUE(waitFor([&] { return !m.screen->isFullScreen(); }));
  EXPECT_FALSE(entry->isChecked());
  EXPECT_TRUE(waitFor([&] { return m.window->geometry() == placed; })) << "put back where it was";
  EXPECT_EQ(m.strip()->frameSize().toSize(), QSize(360, 480));
  EXPECT_EQ(m.toolbar()->geometry().top(), m.screen->height() - Toolbar::kHeight);
  EXPECT_EQ(m.navigation->navigationBar()->geometry().bottom() + 1, m.screen->mapTo(m.navigation, QPoint(0, 0)).y());

  // The menu's entry goes in and F11 comes out; F11 goes in and Escape with nothing open
  // comes out.
  mainMenu(true);
  ASSERT_TRUE(waitFor([&] { return m.screen->isFullScreen(); }));
  focusPicture();
  QTest::keyClick(m.screen, Qt::Key_F11);
  ASSERT_TRUE(waitFor([&] { return !m.screen->isFullScreen(); }));
  focusPicture();
  QTest::keyClick(m.screen, Qt::Key_F11);
  ASSERT_TRUE(waitFor([&] { return m.screen->isFullScreen(); }));
  escape();
  ASSERT_TRUE(waitFor([&] { return !m.screen->isFullScreen(); }));
  EXPECT_TRUE(waitFor([&] { return m.window->geometry() == placed; }));
}

}  // namespace
}  // namespace tavimo
