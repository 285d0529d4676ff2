/*
 * Runs the main screen on fake cameras and an in-memory store, and checks that page, title,
 * offset, stored page and picture agree after what the user does. Input arrives as mouse and key
 * events, direct calls or notifications, while test frames go from a fake camera through the
 * current page's effect to its image view. A drag stops the camera and the settle starts it again,
 * so tests wait for the strip to rest and then drain the renders before they look at pictures.
 * Expected pictures come from running the same effect over the same pixels: pages 1 to 9 use
 * effects 0 to 8.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <mutex>

#include "app/browser/TavimoViewController.h"
#include "app/capture/PictureFormat.h"
#include "app/effects/Effects.h"
#include "platform/camera/DemoScene.h"
#include "platform/core/Log.h"
#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/ShareMenu.h"
#include "tests/app/browser/BrowserTestSupport.h"

namespace tavimo {
namespace {

using testing::MainScreen;
using testing::waitFor;

// Indexed by page number, so entries 0 and 10 repeat the titles of pages 9 and 1, whose copies
// stand there.
const char* const kTitles[11] = {"Colors",      "X-Ray", "Pixels",  "Black & White", "Fingerprint", "Sepia",
                                 "The Jitters", "Bulge", "Outline", "Colors",        "X-Ray"};

// Keeps the bar's order and leaves out items of other kinds, so a test can compare the buttons and
// the fixed gaps between them in one list.
QStringList toolbarButtons(const MainScreen& m) {
  QStringList names;
  for (BarButtonItem* item : m.toolbar()->items()) {
    if (item->kind() == BarButtonItem::Kind::Button) names << item->accessibleName();
    if (item->kind() == BarButtonItem::Kind::FixedSpace) names << "(fixed space)";
  }
  return names;
}

TEST(TavimoViewControllerTest, OpensOnTheStoredPage) {
  struct Case {
    std::optional<int> stored;
    int page;
  };
  // Stored values outside 1 to 10 open on page 1. The copy at 10 is accepted as it is, so the
  // strip then rests at ten page widths until something makes it settle.
  const Case cases[] = {{std::nullopt, 1}, {0, 1}, {-3, 1}, {11, 1}, {40, 1}, {5, 5}, {9, 9}, {10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none stored");
    auto store = UserDefaults::inMemory();
    if (c.stored) store->setInteger(*c.stored, "ScrollPage");
    // Made before the screen, since the frames of the image views are logged while the screen is
    // set up.
    LogCapture log;
    MainScreen m({FakeCamera::make("back", CaptureDevicePosition::Back)}, 360, store);
    // Setting the first offset started no render: the set-up had not finished.
    EXPECT_EQ(runningBackgroundThreads(), 0);
    EXPECT_EQ(m.page(), c.page);
    EXPECT_EQ(m.screen->title(), kTitles[c.page]);
    EXPECT_EQ(m.navigation->navigationBar()->title(), kTitles[c.page]);
    EXPECT_FLOAT_EQ(m.offset(), static_cast<float>(c.page) * m.W());
    EXPECT_TRUE(m.cameraRunning());
    // Opening stores nothing: the stored page changes only when the strip settles.
    EXPECT_EQ(store->objectForKey("ScrollPage").has_value(), c.stored.has_value());
    // One log line with the frame of every image view.
    for (int k = 0; k < 11; ++k)
      EXPECT_EQ(log.count(std::to_string(k * 360) + ".000000,0.000000,360.000000,480.000000"), 1u);
  }
}

TEST(TavimoViewControllerTest, EveryPageIsNamedForItsEffect) {
  MainScreen m;
  // Nine effects and the two copies at the ends make eleven.
  EXPECT_EQ(m.screen->numberOfProcessors(), 11);
  ASSERT_EQ(m.imageViews().size(), 11u);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(m.imageViewAt(k)->accessibleName(), kTitles[k]) << k;
}

TEST(TavimoViewControllerTest, ContentSizeAndImageViewsFollowTheStrip) {
  // Each width divides by 3, so the 3:4 page has a whole height: 201 gives 268.
  for (int pageWidth : {360, 480, 201}) {
    SCOPED_TRACE(pageWidth);
    MainScreen m({FakeCamera::make("back", CaptureDevicePosition::Back)}, pageWidth);
    const float W = m.W();
    // The content height is 300 at every width tried here, unlike the strip's own height, which
    // follows the page width.
    EXPECT_EQ(m.strip()->contentSize(), QSizeF(11 * W, 300.0));
    for (int k = 0; k < 11; ++k) {
      const QRect frame = m.imageViewAt(k)->geometry();
      EXPECT_EQ(frame.x(), static_cast<int>(k * W));
      EXPECT_EQ(frame.width(), static_cast<int>(W));
      EXPECT_EQ(frame.height(), m.strip()->height());
    }
    // A page is exactly 3:4.
    EXPECT_NEAR(m.strip()->height() * 3.0, W * 4.0, 4.0);
  }
}

// The two swipes build on each other: the second can cross the right-hand end only because the
// first one left the strip on page 9.
TEST(TavimoViewControllerTest, SwipesWrapAroundAtBothEnds) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  // Back from page 1: rests on the copy at page 0 and jumps to page 9.
  ASSERT_TRUE(m.swipe(-1));
  EXPECT_EQ(m.page(), 9);
  EXPECT_EQ(m.screen->title(), "Colors");
  EXPECT_EQ(m.stored(), 9);
  EXPECT_FLOAT_EQ(m.offset(), 9 * m.W());
  EXPECT_TRUE(m.cameraRunning());
  // On from page 9: rests on the copy at page 10 and jumps to page 1.
  ASSERT_TRUE(m.swipe(+1));
  EXPECT_EQ(m.page(), 1);
  EXPECT_EQ(m.screen->title(), "X-Ray");
  EXPECT_EQ(m.navigation->navigationBar()->title(), "X-Ray");
  EXPECT_EQ(m.stored(), 1);
  EXPECT_FLOAT_EQ(m.offset(), m.W());
}

// Opening on 10 keeps the copy as the current page. One swipe back gives 9, and one swipe on
// reaches the copy again, where the settle now turns 10 into 1.
TEST(TavimoViewControllerTest, StoredRightHandCopyJumpsToTheFirstPageOnTheNextSettle) {
  auto store = UserDefaults::inMemory();
  store->setInteger(10, "ScrollPage");
  MainScreen m({FakeCamera::make("back", CaptureDevicePosition::Back)}, 360, store);
  ASSERT_TRUE(m.swipe(-1));  // from the copy back to page 9
  EXPECT_EQ(m.page(), 9);
  ASSERT_TRUE(m.swipe(+1));
  EXPECT_EQ(m.page(), 1);
  EXPECT_EQ(m.stored(), 1);
}

TEST(TavimoViewControllerTest, StoredRightHandCopyThenASettleThereLandsOnTheFirstPage) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = UserDefaults::inMemory();
  store->setInteger(10, "ScrollPage");
  MainScreen m({camera}, 360, store);
  // Gives page 10 a picture, so that the check further down, that only page 1 may have one, has
  // something to catch.
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  ASSERT_EQ(m.page(), 10);
  // A short drag on the copy springs back to it: that settle is on page 10 itself.
  QWidget* strip = m.strip();
  const int y = strip->height() / 2;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(100, y));
  // Six moves carry the pointer from 100 to 160. That is 60 points of a page 360 wide, well under
  // half, so page 10 stays the nearest.
  for (int x = 110; x <= 160; x += 10) {
    QTest::qWait(8);
    // Built by hand so that the event names the left button as held, which is what makes the move
    // part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), strip->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
  }
  // The pause lets the speed of the drag die away, so that the release is judged by distance and
  // the strip springs back.
  QTest::qWait(120);
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(160, y));
  ASSERT_TRUE(waitFor([&] { return m.rests() && m.cameraRunning(); }));
  // A render begun during the drag may hand in its still late, so the renders are finished before
  // the pages are checked for pictures.
  testing::drainRenders();
  EXPECT_EQ(m.page(), 1);
  EXPECT_FLOAT_EQ(m.offset(), m.W());
  EXPECT_EQ(m.screen->title(), "X-Ray");
  EXPECT_EQ(m.stored(), 1);
  for (int k = 0; k < 11; ++k) {
    if (k != 1) {
      EXPECT_FALSE(m.hasPicture(k)) << k;
    }
  }
  EXPECT_TRUE(m.showFrame(*camera, camera->makeFrame(2))) << "live frames on page 1";
}

TEST(TavimoViewControllerTest, TheShownFramesTapGetsWhatTheCurrentPageShows) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = UserDefaults::inMemory();
  store->setInteger(3, "ScrollPage");
  MainScreen m({camera}, 360, store);
  std::mutex mutex;
  std::vector<uint8_t> camera_, shown;
  // Makes a tap that copies each frame into the given vector, so the last frame seen is the one
  // kept. The lock lets the tap run on a thread other than the test's.
  const auto keep = [&](std::vector<uint8_t>& into) {
    return [&](const TappedFrame& f) {
      std::lock_guard lock(mutex);
      into.assign(f.pixels, f.pixels + size_t{f.height} * f.bytesPerRow);
      EXPECT_EQ(f.orientation, kImageOrientationRight);
    };
  };
  const FrameTaps::Token a = m.screen->frameTaps()->add(FrameStage::Camera, keep(camera_));
  const FrameTaps::Token b = m.screen->frameTaps()->add(FrameStage::Shown, keep(shown));
  auto frame = camera->makeFrame(4);
  // Copied before the frame is sent, because effects work on the pixels in place and the buffer
  // may afterwards hold the effect's result.
  const std::vector<uint8_t> sent(frame->baseAddress(),
                                  frame->baseAddress() + size_t{frame->height()} * frame->bytesPerRow());
  ASSERT_TRUE(m.showFrame(*camera, frame));
  // The taps refer to the mutex and the vectors, which are declared after the screen and so
  // destroyed before it. They have to be gone before the test ends.
  m.screen->frameTaps()->remove(a);
  m.screen->frameTaps()->remove(b);
  const ImageRef picture = m.imageViewAt(3)->image();
  ASSERT_TRUE(picture);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(camera_ == sent) << "before the effect";
  // The sizes must be equal before the comparison below, which walks the picture's bytes for as
  // long as the tapped frame lasts.
  ASSERT_EQ(shown.size(), size_t{picture->height()} * picture->bytesPerRow());
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), picture->bytes())) << "as the page shows it";
}

TEST(TavimoViewControllerTest, TheQuitServesRendersThatWaitForTheMainThread) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  // Tells the screen that a drag has begun without using the mouse, so the offsets below can be
  // set directly. Each lies halfway between two pages: 1.5 shows pages 1 and 2, 8.5 shows 8 and 9.
  m.screen->scrollViewWillBeginDragging(m.strip());
  // Renders for pages 1 to 8 are asked for and go on the main thread's queue one by one.
  for (int k = 1; k < 9; ++k) m.strip()->setContentOffset(QPointF((k + 0.5) * m.W(), 0), false);
  // Called while renders may still be waiting for their turn on the main thread. The quit has to
  // serve them itself, or the wait that follows would not end.
  m.screen->shutDown();
  // Nothing is left waiting for the main thread, which this wait does not serve.
  waitForBackgroundThreads();
  EXPECT_FALSE(m.cameraRunning());
  // The quit is for good: a late completion starts nothing.
  NotificationCenter::defaultCenter().postNotification(std::string(kSharingDidCancelNotification));
  EXPECT_FALSE(m.cameraRunning());
}

TEST(TavimoViewControllerTest, MouseDragsMoveOnePageOrSpringBack) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  QWidget* strip = m.strip();
  const int y = strip->height() / 2;
  // Drags in ten equal moves 8 ms apart and returns once the strip has stopped moving. Stills may
  // still be on their way then, so callers drain the renders themselves.
  const auto drag = [&](int fromX, int toX) {
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(fromX, y));
    for (int i = 1; i <= 10; ++i) {
      QTest::qWait(8);
      QMouseEvent move(QEvent::MouseMove, QPointF(fromX + (toX - fromX) * i / 10, y),
                       strip->mapToGlobal(QPointF(fromX + (toX - fromX) * i / 10, y)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(strip, &move);
      // Looked at in the middle of the drag, because the settle after the release starts the
      // camera again.
      if (i == 5) {
        EXPECT_FALSE(m.cameraRunning()) << "a drag stops the camera";
      }
    }
    // Held still before the release: no flick, the distance decides.
    QTest::qWait(120);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(toX, y));
    return waitFor([&] { return !m.strip()->isDecelerating(); });
  };

  // A short drag springs back: same page, camera restarted, neighbour's still kept.
  ASSERT_TRUE(drag(300, 240));
  // Dragging 60 points to the left brings a strip of page 2 into view, about a sixth of it. Its
  // still is rendered apart from the drag and is sure to be there only after this call.
  testing::drainRenders();
  EXPECT_EQ(m.page(), 1);
  EXPECT_EQ(m.stored(), 0);  // nothing stored
  EXPECT_TRUE(m.cameraRunning());
  EXPECT_TRUE(m.hasPicture(2)) << "the page that slid into view got a still";
  EXPECT_FLOAT_EQ(m.offset(), m.W());

  // A drag over most of the page, however far, moves exactly one page.
  ASSERT_TRUE(drag(350, -700));
  // The pointer went from 350 to -700, which is 1050 points or nearly three pages of 360, and yet
  // the strip may move on by one page only.
  testing::drainRenders();
  EXPECT_EQ(m.page(), 2);
  EXPECT_EQ(m.stored(), 2);
  EXPECT_EQ(m.screen->title(), "Pixels");
  EXPECT_TRUE(m.cameraRunning());
  // Right after a settle on a new page only the current page has a picture.
  for (int k = 0; k < 11; ++k) {
    if (k != 2) {
      EXPECT_FALSE(m.hasPicture(k)) << k;
    }
  }
  EXPECT_TRUE(m.hasPicture(2));
}

TEST(TavimoViewControllerTest, RendersOnlyThePagesInView) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = UserDefaults::inMemory();
  store->setInteger(5, "ScrollPage");
  MainScreen m({camera}, 360, store);
  // Stills are made over the last camera frame, so one has to be shown before the camera is held.
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(2)));
  // As a drag would: the camera held, the offset moved by hand.
  m.screen->scrollViewWillBeginDragging(m.strip());
  EXPECT_FALSE(m.cameraRunning());
  // Exactly on page 3: only page 3 is considered.
  m.strip()->setContentOffset(QPointF(3 * m.W(), 0), false);
  // The offset went from page 5 to page 3 in one jump without animation, so page 4 was never in
  // view and must not have been given a still.
  testing::drainRenders();
  EXPECT_TRUE(m.hasPicture(3));
  EXPECT_FALSE(m.hasPicture(4));
  EXPECT_FALSE(m.hasPicture(2));
  // Straddling pages 6 and 7: both.
  m.strip()->setContentOffset(QPointF(6.25 * m.W(), 0), false);
  // At 6.25 the last three quarters of page 6 and the first quarter of page 7 are in view, and
  // page 8 is not.
  testing::drainRenders();
  EXPECT_TRUE(m.hasPicture(6));
  EXPECT_TRUE(m.hasPicture(7));
  EXPECT_FALSE(m.hasPicture(8));
  // A still is its page's effect over the last camera frame.
  const ImageRef still = m.imageViewAt(7)->image();
  // Makes the same frame a second time, because the first one went to the screen. This relies on
  // makeFrame() giving equal pixels for equal numbers.
  auto frame = camera->makeFrame(2);
  // Page 7 shows effect 6, as page 0 is a copy and shifts the numbering by one. The effect is
  // given the size of a page, as for the screen.
  auto reference = makeEffect(6, Size{m.W(), m.W() * 4 / 3});
  reference->processPixels(frame->baseAddress(), frame->width(), frame->height(), frame->bytesPerRow());
  const ImageRef expected = Image::create(frame->baseAddress(), frame->width(), frame->height(), frame->bytesPerRow(),
                                          1.0, kImageOrientationRight);
  ASSERT_TRUE(still);
  // Compared after turning both upright, so that a wrong orientation is found as well as a wrong
  // effect.
  EXPECT_EQ(still->uprightPixels(), expected->uprightPixels());
}

TEST(TavimoViewControllerTest, TheWindowShowsTheCurrentEffectPixelForPixel) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  auto store = UserDefaults::inMemory();
  store->setInteger(3, "ScrollPage");  // Black & White
  MainScreen m({camera}, 360, store);
  // Height and width are swapped on purpose: the buffer lies on its side as a sensor delivers it,
  // and the orientation of the image turns it upright.
  auto frame = PixelBuffer::create(DemoScene::kUprightHeight, DemoScene::kUprightWidth);
  DemoScene::render(42, DemoScene::Variant::Back, *frame);
  auto copy = PixelBuffer::create(frame->width(), frame->height());
  // The effect changes pixels in place, so the reference needs a copy taken before the frame is
  // shown. Both buffers are made with the same size, so one block copy does for all rows.
  std::memcpy(copy->baseAddress(), frame->baseAddress(), size_t{frame->height()} * frame->bytesPerRow());
  ASSERT_TRUE(m.showFrame(*camera, frame));

  auto reference = makeEffect(2, Size{360, 480});
  reference->processPixels(copy->baseAddress(), copy->width(), copy->height(), copy->bytesPerRow());
  const ImageRef expected = Image::create(copy->baseAddress(), copy->width(), copy->height(), copy->bytesPerRow(), 1.0,
                                          kImageOrientationRight);
  // Grabs what the strip really paints, so scaling and drawing are tested along with the effect.
  // The format fixes four bytes to a pixel, which the loop below counts on.
  const QImage shown = m.strip()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The loop below uses 360 and 480 as fixed bounds, so a grab of another size has to end the test
  // here.
  ASSERT_EQ(shown.width(), 360);
  ASSERT_EQ(shown.height(), 480);
  const std::vector<uint8_t> upright = expected->uprightPixels();
  // Counts the wrong pixels and does not stop at the first, so a failure tells a stray pixel from
  // a wrong picture.
  int differing = 0;
  for (int j = 0; j < 480; ++j) {
    const auto* row = reinterpret_cast<const uint8_t*>(shown.constScanLine(j));
    for (int i = 0; i < 360; ++i) {
      // Rows follow each other without gaps, four bytes to a pixel: column 2 of row 1 starts at
      // (360 + 2) * 4 = 1448.
      const uint8_t* want = &upright[(size_t{static_cast<size_t>(j)} * 360 + i) * 4];
      // The fourth byte is left out, since an RGB32 image carries no alpha to compare.
      if (row[i * 4] != want[0] || row[i * 4 + 1] != want[1] || row[i * 4 + 2] != want[2]) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(TavimoViewControllerTest, ToolbarKeepsTheSwitchOnlyWithTwoCameras) {
  // Makes a new camera at each call, so the cases do not share one.
  const auto back = [] { return FakeCamera::make("back", CaptureDevicePosition::Back); };
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<FakeCamera>> cameras;
    QStringList items;
  };
  // Without the switch, two of the fixed spaces go as well: seven items are left of the ten in the
  // bar for two cameras.
  const QStringList withoutSwitch{"All Effects",   "(fixed space)", "Record", "Shutter",
                                  "(fixed space)", "(fixed space)", "Gallery"};
  const Case cases[] = {
      {"one camera", {back()}, withoutSwitch},
      {"two cameras",
       {back(), FakeCamera::make("front", CaptureDevicePosition::Front)},
       {"All Effects", "(fixed space)", "Record", "(fixed space)", "Shutter", "(fixed space)", "Switch Camera",
        "(fixed space)", "(fixed space)", "Gallery"}},
      {"no camera", {}, withoutSwitch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainScreen m(c.cameras);
    EXPECT_EQ(toolbarButtons(m), c.items);
    // The buttons a screen reader finds.
    QStringList names;
    // Searches the whole window and not just the toolbar, which is why Main Menu and Settings turn
    // up here and not in the list above.
    for (auto* b : m.window->findChildren<BarButton*>()) names << b->accessibleName();
    // The order of the search depends on how the window was put together, so the names are sorted.
    // The expected list is alphabetical, and Switch Camera may be added at its end because it
    // sorts after Shutter.
    names.sort();
    QStringList expected{"All Effects", "Gallery", "Main Menu", "Record", "Settings", "Shutter"};
    if (c.cameras.size() > 1) expected << "Switch Camera";
    EXPECT_EQ(names, expected);
    // The shutter is the bar's largest control, in its middle, whatever else is there.
    BarButton* shutter = nullptr;
    for (auto* b : m.toolbar()->findChildren<BarButton*>()) {
      if (b->accessibleName() == "Shutter") shutter = b;
    }
    ASSERT_NE(shutter, nullptr);
    // QRect::center() rounds down, so twice the centre plus one gives the bar's width to within a
    // point or so. A shutter 60 wide at x 150 in a bar of 360 has its centre at 179, which gives
    // 359.
    EXPECT_NEAR(shutter->geometry().center().x() * 2 + 1, m.toolbar()->width(), 2);
    for (auto* b : m.toolbar()->findChildren<BarButton*>()) {
      if (b == shutter) continue;
      EXPECT_GT(shutter->width(), b->width()) << b->accessibleName().toStdString();
      EXPECT_GT(shutter->height(), b->height()) << b->accessibleName().toStdString();
      EXPECT_GT(shutter->iconSize().width(), b->iconSize().width()) << b->accessibleName().toStdString();
    }
    EXPECT_LE(shutter->geometry().bottom(), m.toolbar()->height());
    EXPECT_GE(shutter->geometry().top(), 0);
    // The notice shows only in the case without a camera, though its text is set in every case.
    EXPECT_EQ(m.noCameraNotice()->isVisible(), c.cameras.empty());
    EXPECT_EQ(m.noCameraNotice()->text(), "No camera found");
  }
}

TEST(TavimoViewControllerTest, CameraSwitchGoesToTheFirstOtherCamera) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, CaptureDevicePosition>> cameras;
    std::optional<std::string> stored;
    std::vector<std::string> afterPresses;
  };
  const auto B = CaptureDevicePosition::Back;
  const auto F = CaptureDevicePosition::Front;
  // The switch takes the first camera in the list that is not in use and does not go round the
  // list. With a, b and c it goes from c to a, then to b, then back to a, and does not reach c
  // again.
  const Case cases[] = {
      {"two cameras toggle", {{"a", B}, {"b", F}}, "a", {"b", "a", "b"}},
      {"three cameras, the third in use: the first", {{"a", B}, {"b", B}, {"c", B}}, "c", {"a", "b", "a"}},
      {"nothing stored: the default front camera is left for the first other",
       {{"f", F}, {"b", B}},
       std::nullopt,
       {"b", "f"}},
      {"nothing stored, front camera last", {{"b", B}, {"f", F}}, std::nullopt, {"b", "f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<FakeCamera>> list;
    for (const auto& [id, position] : c.cameras) list.push_back(FakeCamera::make(id, position));
    auto store = UserDefaults::inMemory();
    if (c.stored) store->setValue(*c.stored, "cameraID");
    MainScreen m(list, 360, store);
    BarButton* button = nullptr;
    for (auto* b : m.window->findChildren<BarButton*>()) {
      if (b->accessibleName() == "Switch Camera") button = b;
    }
    ASSERT_NE(button, nullptr);
    for (const std::string& expected : c.afterPresses) {
      QTest::mouseClick(button, Qt::LeftButton);
      // Checked with no wait after the click: the choice is stored and the capture restarted
      // before the click returns.
      EXPECT_EQ(store->stringForKey("cameraID"), expected);
      EXPECT_TRUE(m.cameraRunning());
      // Every expected name is in its case's list, so the search finds a camera and `it` can be
      // used without a check.
      const auto it = std::find_if(list.begin(), list.end(), [&](auto& cam) { return cam->uniqueID() == expected; });
      EXPECT_TRUE((*it)->isStreaming()) << "the capture restarted on the chosen camera";
    }
  }
}

TEST(TavimoViewControllerTest, KeysTakeTheSwipesRoad) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  m.screen->setFocus();
  QTest::keyClick(m.screen, Qt::Key_Left);
  // Waits for the strip to stop as well as for the page, so that the next key starts from rest.
  // Left from page 1 passes over the copy at 0 and ends on 9.
  ASSERT_TRUE(waitFor([&] { return m.page() == 9 && !m.strip()->isDecelerating(); }));
  EXPECT_EQ(m.stored(), 9);
  QTest::keyClick(m.screen, Qt::Key_Right);
  ASSERT_TRUE(waitFor([&] { return m.page() == 1 && !m.strip()->isDecelerating(); }));
  EXPECT_EQ(m.stored(), 1);
  EXPECT_TRUE(m.cameraRunning());
  // Two quick presses move two pages: the second follows the first's settle.
  QTest::keyClick(m.screen, Qt::Key_Right);
  QTest::keyClick(m.screen, Qt::Key_Right);
  ASSERT_TRUE(waitFor([&] { return m.page() == 3 && !m.strip()->isDecelerating(); }));
  EXPECT_EQ(m.stored(), 3);
}

// What the user does in a burst: a key press, or a quick flick of the mouse, and the pause
// after it; or a key pressed in the middle of a drag.
struct Gesture {
  // KeyDuringDrag counts for two pages, one for the drag and one for the key pressed within it.
  enum Kind { Key, Drag, KeyDuringDrag } kind;
  // +1 goes to the next page, by the Right key or by a drag to the left; -1 goes to the page
  // before.
  int direction;
  // With 0 the next gesture follows at once, without a wait in which the strip could move on.
  int pauseMs;
};

// A drag of most of a page with the mouse, quick enough to count as a flick; with a key
// press (in the drag's direction) halfway through it.
void flick(MainScreen& m, int direction, bool keyHalfway) {
  QWidget* strip = m.strip();
  const int y = strip->height() / 2;
  const int from = direction > 0 ? strip->width() - 20 : 20;
  // Covers three fifths of the width, starting 20 points from the edge. On a strip of 360, a flick
  // to the next page goes from 340 to 124.
  const int to = from - direction * strip->width() * 3 / 5;
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(from, y));
  // Six moves 4 ms apart, with the release right after the last. A pause here would take away the
  // speed that makes this a flick.
  for (int i = 1; i <= 6; ++i) {
    QTest::qWait(4);
    const QPointF at(from + (to - from) * i / 6, y);
    QMouseEvent move(QEvent::MouseMove, at, strip->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    if (keyHalfway && i == 3) QTest::keyClick(m.screen, direction > 0 ? Qt::Key_Right : Qt::Key_Left);
  }
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(to, y));
}

TEST(TavimoViewControllerTest, EveryPressAndDragMovesOnePageHoweverFastAndAllAgreeAtRest) {
  using G = Gesture;
  struct Case {
    const char* name;
    int start;
    std::vector<Gesture> burst;
    int page;  // where the strip must rest
  };
  // The expected page is the start plus all steps, counted round the nine pages. From 8, three
  // Rights pass 9 and 1 and end on 2; from 3, ten Rights are a lap and one more, so 4. The last
  // case starts on 9, goes on three pages to 3, and then back two, for the drag and the key in it,
  // to 1.
  const Case cases[] = {
      {"four Rights 150 ms apart", 1, {{G::Key, +1, 150}, {G::Key, +1, 150}, {G::Key, +1, 150}, {G::Key, +1, 0}}, 5},
      {"four Rights at once", 2, {{G::Key, +1, 0}, {G::Key, +1, 0}, {G::Key, +1, 0}, {G::Key, +1, 0}}, 6},
      {"three Rights over the end, video-fast", 8, {{G::Key, +1, 30}, {G::Key, +1, 30}, {G::Key, +1, 0}}, 2},
      {"Lefts back over the start", 2, {{G::Key, -1, 60}, {G::Key, -1, 60}, {G::Key, -1, 0}}, 8},
      {"Right, Right, Left", 4, {{G::Key, +1, 20}, {G::Key, +1, 20}, {G::Key, -1, 0}}, 5},
      {"a whole lap and one", 3, std::vector<Gesture>(10, {G::Key, +1, 10}), 4},
      {"three quick flicks", 1, {{G::Drag, +1, 40}, {G::Drag, +1, 40}, {G::Drag, +1, 0}}, 4},
      {"flicks back over the start", 2, {{G::Drag, -1, 40}, {G::Drag, -1, 0}}, 9},
      {"a key during a drag", 5, {{G::KeyDuringDrag, +1, 0}}, 7},
      {"keys, a flick among them, a key during the next",
       9,
       {{G::Key, +1, 50}, {G::Drag, +1, 30}, {G::Key, +1, 30}, {G::KeyDuringDrag, -1, 0}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
    auto store = UserDefaults::inMemory();
    store->setInteger(c.start, "ScrollPage");
    MainScreen m({camera}, 360, store);
    m.screen->setFocus();
    for (const Gesture& g : c.burst) {
      if (g.kind == G::Key) {
        QTest::keyClick(m.screen, g.direction > 0 ? Qt::Key_Right : Qt::Key_Left);
      } else {
        flick(m, g.direction, g.kind == G::KeyDuringDrag);
      }
      if (g.pauseMs > 0) QTest::qWait(g.pauseMs);
    }
    // Steps that were asked for during a move are made one after another, so a burst of ten needs
    // far longer than a single swipe.
    ASSERT_TRUE(waitFor([&] { return m.rests() && m.cameraRunning(); }, std::chrono::seconds(10)));
    testing::drainRenders();

    // Title, offset, stored page, the effect running and the picture shown all say the same.
    EXPECT_EQ(m.page(), c.page);
    EXPECT_FLOAT_EQ(m.offset(), static_cast<float>(c.page) * m.W());
    EXPECT_EQ(m.screen->title(), kTitles[c.page]);
    EXPECT_EQ(m.stored(), c.page);
    auto frame = camera->makeFrame(9);
    // Taken before the frame is shown, since the screen's effect may change the frame's own
    // pixels.
    std::vector<uint8_t> expected(frame->baseAddress(),
                                  frame->baseAddress() + size_t{frame->height()} * frame->bytesPerRow());
    // An effect may draw on random(), so the same seed is set just before the screen's run and
    // again before the reference run. Without it the two pictures could differ with nothing wrong.
    srandom(3);
    ASSERT_TRUE(m.showFrame(*camera, frame));
    srandom(3);
    // A new effect is made for the page that is expected, not the one reported, so a screen that
    // runs a neighbour's effect is found out.
    makeEffect(static_cast<size_t>(c.page - 1), Size{m.W(), m.W() * 4 / 3})
        ->processPixels(expected.data(), frame->width(), frame->height(), frame->bytesPerRow());
    const ImageRef shown = m.imageViewAt(c.page)->image();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shown->bytes())) << "the picture is the page's effect";
  }
}

TEST(TavimoViewControllerTest, EveryCompletionNotificationRestartsTheCapture) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));
  for (auto name : {kSharingDidFinishNotification, kSharingDidFailNotification, kSharingDidCancelNotification}) {
    // The shutter holds the camera; any completion, whoever posts it, lets it go.
    m.screen->pictureButtonClicked(nullptr);
    // A QPointer turns null when the menu is deleted, which the wait at the end of the round uses
    // to know that it has gone.
    QPointer<ShareMenu> menu = m.shareMenu();
    ASSERT_TRUE(menu);
    ASSERT_FALSE(m.cameraRunning());
    NotificationCenter::defaultCenter().postNotification(std::string(name));
    // Checked with no events served in between, so the capture must start again within the posting
    // itself.
    EXPECT_TRUE(m.cameraRunning()) << name;
    // The notification came from the test and not from the menu, so the menu is closed here before
    // the next round presses the shutter again.
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return menu.isNull(); }));
  }
  // Also while it runs: a new capture in place of the running one.
  const int started = camera->timesStarted();
  NotificationCenter::defaultCenter().postNotification(std::string(kSharingDidFinishNotification));
  // Exactly one start more: a notification handled twice would start the camera twice and fail
  // here.
  EXPECT_EQ(camera->timesStarted(), started + 1);
}

TEST(TavimoViewControllerTest, PortraitOnly) {
  EXPECT_TRUE(TavimoViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
  // Portrait upside down is refused along with both landscape positions.
  for (auto o : {InterfaceOrientation::PortraitUpsideDown, InterfaceOrientation::LandscapeLeft,
                 InterfaceOrientation::LandscapeRight}) {
    EXPECT_FALSE(TavimoViewController::shouldAutorotateToInterfaceOrientation(o));
  }
}

// A new picture size or shape applies at once: the camera starts again on the new format,
// every page drops its picture, and a frame of the old format still on its way to the
// screen is not shown.
TEST(TavimoViewControllerTest, AChangeOfPictureFormatRestartsTheCameraAndShowsNoOldFrame) {
  MainScreen s;
  FakeCamera& camera = *s.cameraList[0];
  ASSERT_TRUE(s.showFrame(camera, FakeCamera::patternFrame(480, 360, 1)));
  const int page = s.page();
  // One change of format: what is chosen, what the camera must then be asked for, and the size and
  // orientation of the frames that follow.
  struct Step {
    PictureFormat format;
    FrameRequest request;
    VideoDimensions frame;
    int32_t orientation;
  };
  // Portrait frames arrive lying on their side and are marked Right, so 960 by 720 is seen as 720
  // by 960. Landscape frames are already upright. The last step goes back to the format of the
  // start, where the default request must come back too.
  const Step steps[] = {
      {{PictureSize::Large, PictureShape::Portrait},
       {{960, 720}, false, FrameLayout::Sensor},
       {960, 720},
       kImageOrientationRight},
      {{PictureSize::Full, PictureShape::Landscape},
       {{1440, 1080}, true, FrameLayout::AsFilmed},
       {1440, 1080},
       kImageOrientationUp},
      {{PictureSize::Standard, PictureShape::Portrait}, {}, {480, 360}, kImageOrientationRight},
  };
  // The size of the frames in force before each step, needed to push a frame of the old format.
  VideoDimensions previous{480, 360};
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.frame.width << "x" << step.frame.height);
    // This frame reaches the main thread's queue before the change and is handled after it.
    ASSERT_TRUE(camera.pushFrameAndWait(FakeCamera::patternFrame(previous.width, previous.height, 2)));
    // Size and shape are both stored before the screen is told, so it changes once, to the new
    // pair, and not by way of a mixed format.
    choosePictureSize(UserDefaults::standardUserDefaults(), step.format.size);
    choosePictureShape(UserDefaults::standardUserDefaults(), step.format.shape);
    s.screen->pictureFormatChanged();
    // Gives the old frame waiting in the queue its turn. Without this the pages would be found
    // empty simply because that frame had not been handled yet.
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
    for (int p = 0; p < TavimoViewController::kPageCount; ++p) EXPECT_FALSE(s.hasPicture(p)) << "page " << p;
    EXPECT_TRUE(camera.isStreaming());
    EXPECT_EQ(camera.lastRequest(), step.request);

    ASSERT_TRUE(s.showFrame(camera, FakeCamera::patternFrame(step.frame.width, step.frame.height, 3)));
    const ImageRef shown = s.imageViewAt(page)->image();
    // This is the width of the pixels as stored, before turning: 960 for the large portrait
    // picture, although it is seen 720 wide.
    EXPECT_EQ(shown->width(), uint32_t(step.frame.width));
    EXPECT_EQ(shown->orientation(), step.orientation);
    // The next step pushes its late frame in the format that this step has just set.
    previous = step.frame;
  }
}

}  // namespace
}  // namespace tavimo
