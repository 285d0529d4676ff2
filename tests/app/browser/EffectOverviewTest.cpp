/*
 * Drives the effect overview inside a whole main screen, with frames pushed by a fake camera, and
 * checks both what the grid shows and what it leaves behind on the strip. A test opens the grid by
 * button or key, feeds it frames, then closes it or chooses a cell. Expected pictures come from
 * running a fresh effect over a copy of the same frame. The last test uses the renderer alone,
 * where the test and the delivery callback keep in step through promises and a mutex.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/browser/EffectGridRenderer.h"
#include "app/browser/EffectOverview.h"
#include "app/browser/EffectOverviewCell.h"
#include "app/effects/Effects.h"
#include "platform/camera/DemoScene.h"
#include "platform/core/FrameStats.h"
#include "platform/qt/BarButton.h"
#include "tests/app/browser/BrowserTestSupport.h"

namespace tavimo {
namespace {

using testing::MainScreen;
using testing::waitFor;

// The length is passed along with the data, so the conversion does not depend on a terminating
// zero.
QString titleOf(size_t effect) {
  return QString::fromUtf8(kEffects[effect]->title.data(), static_cast<qsizetype>(kEffects[effect]->title.size()));
}

// Null when the top of the navigation stack is some other screen, which is how the tests notice
// that the grid did not open.
EffectOverview* overviewOf(const MainScreen& m) {
  return qobject_cast<EffectOverview*>(m.navigation->topViewController());
}

BarButton* toolbarButton(const MainScreen& m, const QString& name) {
  for (auto* b : m.toolbar()->findChildren<BarButton*>()) {
    if (b->accessibleName() == name) return b;
  }
  return nullptr;
}

enum class Open { Button, KeyG };
enum class Close { Escape, KeyG, BackButton };

// Both ways end in the same lookup, after one pass of the event loop. The key needs the screen to
// have the focus first, as it would for a user.
EffectOverview* open(MainScreen& m, Open how) {
  if (how == Open::Button) {
    QTest::mouseClick(toolbarButton(m, "All Effects"), Qt::LeftButton);
  } else {
    m.screen->setFocus();
    QTest::keyClick(m.screen, Qt::Key_G);
  }
  QCoreApplication::processEvents();
  return overviewOf(m);
}

void close(MainScreen& m, EffectOverview* grid, Close how) {
  switch (how) {
    case Close::Escape:
      QTest::keyClick(grid, Qt::Key_Escape);
      break;
    case Close::KeyG:
      QTest::keyClick(grid, Qt::Key_G);
      break;
    case Close::BackButton:
      for (auto* b : m.navigation->navigationBar()->findChildren<QToolButton*>()) {
        if (b->accessibleName() == "Back") QTest::mouseClick(b, Qt::LeftButton);
      }
      break;
  }
}

// Pushes a frame and waits until the grid shows the nine pictures made from it.
bool showOnGrid(FakeCamera& camera, const EffectOverview& grid, std::shared_ptr<PixelBuffer> frame) {
  // The count is read before the push, so pictures from an earlier frame cannot satisfy the wait.
  const uint64_t before = grid.framesShown();
  if (!camera.pushFrameAndWait(std::move(frame))) return false;
  return waitFor([&] { return grid.framesShown() > before; });
}

std::shared_ptr<PixelBuffer> demoFrame(uint64_t number) {
  // The upright height goes in first and the upright width second, so the buffer lies on its side,
  // as the 480 by 360 pictures below do; the image's orientation says how to turn it.
  auto frame = PixelBuffer::create(DemoScene::kUprightHeight, DemoScene::kUprightWidth);
  DemoScene::render(number, DemoScene::Variant::Back, *frame);
  return frame;
}

// Effect `effect`, made afresh, over a copy of `frame`: what its cell must show.
std::vector<uint8_t> expectedCell(size_t effect, const PixelBuffer& frame) {
  // The effect works in place on the bytes it is given, so it gets a copy and the frame stays
  // usable for the next cell. The size covers whole rows, including any padding at their ends.
  std::vector<uint8_t> copy(frame.baseAddress(), frame.baseAddress() + size_t{frame.height()} * frame.bytesPerRow());
  // A new effect carries nothing over from earlier frames or settings. Its size is the upright 360
  // by 480, while the pixels are passed with the frame's own width and height.
  makeEffect(effect, Size{360, 480})->processPixels(copy.data(), frame.width(), frame.height(), frame.bytesPerRow());
  return copy;
}

std::vector<uint8_t> bytesOf(const Image& image) {
  return {image.bytes(), image.bytes() + size_t{image.height()} * image.bytesPerRow()};
}

TEST(EffectOverviewTest, OpeningAndClosingLeavesTheStripAsItWas) {
  struct Case {
    const char* name;
    // Without a value the key is left out of the store, and it must still be absent after the grid
    // has closed.
    std::optional<int> stored;
    Open open;
    Close close;
    int page;
    int marked;
  };
  // Page k belongs to cell k - 1, so stored page 4 marks cell 3. Page 10 is the copy of page 1 and
  // marks cell 0, yet closing must leave the strip on page 10 and not move it to page 1.
  const Case cases[] = {
      {"nothing stored, button, Escape", std::nullopt, Open::Button, Close::Escape, 1, 0},
      {"Fingerprint, G, G", 4, Open::KeyG, Close::KeyG, 4, 3},
      {"Colors, button, back button", 9, Open::Button, Close::BackButton, 9, 8},
      {"the right-hand copy stays where it is", 10, Open::KeyG, Close::Escape, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = UserDefaults::inMemory();
    if (c.stored) store->setInteger(*c.stored, "ScrollPage");
    auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
    MainScreen m({camera}, 360, store);
    const QString title = m.screen->title();

    // The guarded pointer turns null when the grid is deleted, which lets the test tell a grid
    // that is closed but still alive from one that is gone.
    QPointer<EffectOverview> grid = open(m, c.open);
    ASSERT_TRUE(grid);
    EXPECT_EQ(m.navigation->navigationBar()->title(), "All Effects");
    EXPECT_TRUE(grid->isRunning());
    EXPECT_TRUE(m.cameraRunning()) << "the grid runs on the live session";
    EXPECT_EQ(grid->currentCell(), c.marked);
    EXPECT_EQ(grid->selectedCell(), c.marked);
    for (int k = 0; k < 9; ++k) {
      EffectOverviewCell* cell = grid->cellAt(k);
      EXPECT_EQ(cell->isCurrent(), k == c.marked) << k;
      // What a screen reader finds: a button named for its effect, the current one said so.
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(cell);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->text(QAccessible::Name), titleOf(static_cast<size_t>(k)));
      EXPECT_EQ(a->role(), QAccessible::Button);
      EXPECT_EQ(a->text(QAccessible::Description).isEmpty(), k != c.marked);
    }
    ASSERT_TRUE(showOnGrid(*camera, *grid, camera->makeFrame(3)));

    close(m, grid, c.close);
    EXPECT_EQ(m.navigation->viewControllers().size(), 1);
    ASSERT_TRUE(grid);  // deleted later, but already closed
    EXPECT_FALSE(grid->isRunning());
    EXPECT_EQ(m.page(), c.page);
    EXPECT_EQ(m.screen->title(), title);
    EXPECT_EQ(m.navigation->navigationBar()->title(), title);
    EXPECT_FLOAT_EQ(m.offset(), static_cast<float>(c.page) * m.W());
    EXPECT_EQ(store->objectForKey("ScrollPage").has_value(), c.stored.has_value());
    if (c.stored) {
      EXPECT_EQ(m.stored(), *c.stored);
    }
    EXPECT_TRUE(m.cameraRunning());
    // Deferred deletes can stay queued when events are processed outside a running event loop, so
    // they are sent explicitly on each try.
    EXPECT_TRUE(waitFor([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return grid.isNull();
    }));
    // The strip goes on with the live frames.
    EXPECT_TRUE(m.showFrame(*camera, camera->makeFrame(4)));
  }
}

TEST(EffectOverviewTest, ChoosingACellRestsTheStripOnItsPage) {
  enum class Choose { Click, ArrowsAndEnter, ScreenReader };
  auto store = UserDefaults::inMemory();
  store->setInteger(10, "ScrollPage");  // the right-hand copy of X-Ray: its cell is X-Ray's
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera}, 360, store);
  ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(1)));

  // Every cell once, by each way of choosing in turn, starting from the page the last left.
  for (int cell : {0, 4, 8, 1, 2, 3, 5, 6, 7}) {
    // The remainder picks the way: cells 0, 3 and 6 are clicked, 1, 4 and 7 are reached by arrows,
    // and 2, 5 and 8 are pressed through the accessibility interface.
    const auto how = static_cast<Choose>(cell % 3);
    SCOPED_TRACE(::testing::Message() << "cell " << cell << ", way " << static_cast<int>(how));
    EffectOverview* grid = open(m, Open::Button);
    ASSERT_NE(grid, nullptr);
    switch (how) {
      case Choose::Click:
        QTest::mouseClick(grid->cellAt(cell), Qt::LeftButton);
        break;
      case Choose::ArrowsAndEnter:
        // Into the top left corner (the edges hold), then across and down to the cell.
        for (int i = 0; i < 3; ++i) QTest::keyClick(grid, Qt::Key_Up);
        for (int i = 0; i < 3; ++i) QTest::keyClick(grid, Qt::Key_Left);
        ASSERT_EQ(grid->selectedCell(), 0);
        // From the corner the column is the remainder and the row the quotient: cell 7 takes one
        // step right and two down.
        for (int i = 0; i < cell % 3; ++i) QTest::keyClick(grid, Qt::Key_Right);
        for (int i = 0; i < cell / 3; ++i) QTest::keyClick(grid, Qt::Key_Down);
        ASSERT_EQ(grid->selectedCell(), cell);
        EXPECT_TRUE(grid->cellAt(cell)->isSelected());
        QTest::keyClick(grid, Qt::Key_Return);
        break;
      case Choose::ScreenReader: {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid->cellAt(cell));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->actionInterface(), nullptr);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        break;
      }
    }
    ASSERT_TRUE(waitFor([&] { return m.navigation->viewControllers().size() == 1; }));
    const int page = cell + 1;
    EXPECT_EQ(m.page(), page);
    EXPECT_EQ(m.stored(), page);
    EXPECT_EQ(m.screen->title(), titleOf(static_cast<size_t>(cell)));
    EXPECT_EQ(m.navigation->navigationBar()->title(), titleOf(static_cast<size_t>(cell)));
    EXPECT_FLOAT_EQ(m.offset(), static_cast<float>(page) * m.W());
    EXPECT_TRUE(m.cameraRunning());
    // The strip has eleven pages, nine effects and a copy at either end. A picture left on the
    // page shown before the choice would be stale, so every page but the chosen one must be empty.
    for (int k = 0; k < 11; ++k) {
      if (k != page) {
        EXPECT_FALSE(m.hasPicture(k)) << "page " << k;
      }
    }
    // Puts a picture on this page, so the next round starts with one that has to be cleared.
    ASSERT_TRUE(m.showFrame(*camera, camera->makeFrame(static_cast<uint8_t>(cell))));
  }
}

TEST(EffectOverviewTest, CellsShowTheirEffectOnTheSameFramePixelForPixel) {
  FrameStats::setEnabled(true);
  // The camera's position changes only the orientation expected on the image; the expected bytes
  // are computed the same way for both.
  for (auto [position, orientation] : {std::pair{CaptureDevicePosition::Back, kImageOrientationRight},
                                       std::pair{CaptureDevicePosition::Front, kImageOrientationLeftMirrored}}) {
    SCOPED_TRACE(orientation);
    auto camera = FakeCamera::make("camera", position);
    MainScreen m({camera});
    EffectOverview* grid = open(m, Open::KeyG);
    ASSERT_NE(grid, nullptr);
    // Discards what was counted so far, so that the count after the push belongs to that frame
    // alone: one grid frame, not one for each cell.
    FrameStats::take();
    // The Jitters draws from random(): the reference draws the same numbers.
    srandom(7);
    const auto frame = demoFrame(42);
    ASSERT_TRUE(showOnGrid(*camera, *grid, frame));
    EXPECT_EQ(FrameStats::take().gridFrames, 1u);
    for (size_t k = 0; k < 9; ++k) {
      SCOPED_TRACE(kEffects[k]->title);
      // Restarts the sequence from the seed set before the push, so the reference draws what the
      // grid drew. This match needs the grid's cell 5 to be the first to draw from random() after
      // that seed.
      if (k == 5) srandom(7);
      const ImageRef shown = grid->cellAt(static_cast<int32_t>(k))->image();
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->width(), 480u);
      EXPECT_EQ(shown->height(), 360u);
      EXPECT_EQ(shown->orientation(), orientation);
      EXPECT_TRUE(bytesOf(*shown) == expectedCell(k, *frame));
    }
  }
}

TEST(EffectOverviewTest, ASettingsChangeShowsInTheCellAtTheNextFrame) {
  struct Case {
    size_t cell;
    const char* key;
    int32_t value;
  };
  const Case cases[] = {{1, "Pixel_PixelSize", 4}, {7, "Sobel_Threshold", 40}, {8, "Color_Red", -120}};
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  EffectOverview* grid = open(m, Open::Button);
  ASSERT_NE(grid, nullptr);
  // The same frame is shown before and after each change, so a difference in the cell can come
  // only from the setting.
  const auto frame = demoFrame(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(showOnGrid(*camera, *grid, frame));
    const ImageRef before = grid->cellAt(static_cast<int32_t>(c.cell))->image();
    UserDefaults::standardUserDefaults().setInteger(c.value, c.key);
    ASSERT_TRUE(showOnGrid(*camera, *grid, frame));
    const ImageRef after = grid->cellAt(static_cast<int32_t>(c.cell))->image();
    ASSERT_TRUE(before && after);
    // The reference effect is made after the preference was written, so it works with the new
    // value too.
    EXPECT_TRUE(bytesOf(*after) == expectedCell(c.cell, *frame));
    EXPECT_FALSE(bytesOf(*after) == bytesOf(*before)) << "the setting shows";
  }
}

TEST(EffectOverviewTest, OpensAndClosesWhileFramesStream) {
  auto camera = FakeCamera::make("back", CaptureDevicePosition::Back);
  MainScreen m({camera});
  std::atomic<bool> done{false};
  // Frames come from a second thread while the test opens and closes the grid on this one. The
  // seed wraps from 255 to 0, which does no harm since it only varies the picture.
  std::thread feeder([&] {
    for (uint8_t n = 0; !done.load(); ++n) {
      camera->pushFrame(camera->makeFrame(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int round = 0; round < 12; ++round) {
    EffectOverview* grid = open(m, Open::KeyG);
    ASSERT_NE(grid, nullptr);
    // The result is ignored on purpose: the limits of 0, 40 and 80 ms vary how far the grid has
    // got when it closes, and with 0 it may close before its first picture.
    waitFor([&] { return grid->framesShown() > 0; }, std::chrono::milliseconds(round % 3 * 40));
    if (round % 2 == 0) {
      close(m, grid, Close::Escape);
    } else {
      grid->chooseCell(round % 9);
    }
    ASSERT_EQ(m.navigation->viewControllers().size(), 1);
  }
  done = true;
  // The feeder uses the camera and the flag by reference, so it has to end before they go out of
  // scope.
  feeder.join();
  EXPECT_TRUE(m.cameraRunning());
}

// The renderer on its own, without a display: one frame at a time, the rest dropped.
TEST(EffectOverviewTest, FramesThatArriveWhileTheNineAreBusyAreDropped) {
  // The first promise tells the test that the callback has been entered; the second keeps the
  // callback waiting there until the test lets it go.
  std::promise<void> firstDelivered;
  std::promise<void> letGo;
  std::shared_future<void> released = letGo.get_future().share();
  std::mutex mutex;
  std::vector<EffectGridRenderer::Pictures> delivered;
  EffectGridRenderer renderer(Size{360, 480}, [&](EffectGridRenderer::Pictures pictures, uint64_t /*nanos*/) {
    size_t count = 0;
    {
      // The lock covers only the list and is given up before the wait below, so a blocked delivery
      // does not also block readers of the list.
      std::lock_guard lock(mutex);
      delivered.push_back(std::move(pictures));
      count = delivered.size();
    }
    // Only the first delivery signals and waits; setting the same promise a second time would
    // throw.
    if (count == 1) {
      firstDelivered.set_value();
      released.wait();
    }
  });
  for (size_t k = 0; k < 9; ++k) EXPECT_EQ(renderer.effectAt(k).processorName(), kEffects[k]->title);

  const auto frame = [](uint8_t seed) { return FakeCamera::patternFrame(480, 360, seed); };
  const auto offer = [&](const PixelBuffer& f) {
    return renderer.offerFrame(f.baseAddress(), f.width(), f.height(), f.bytesPerRow(), kImageOrientationRight);
  };
  // Four different seeds give four different frames, so the final comparison shows that a and d
  // were delivered and not the refused b and c.
  const auto a = frame(1), b = frame(2), c = frame(3), d = frame(4);
  ASSERT_TRUE(offer(*a));
  firstDelivered.get_future().wait();
  EXPECT_FALSE(offer(*b)) << "while the nine are being delivered";
  letGo.set_value();
  // Time for the worker to be back waiting: delivered is not taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(offer(*c)) << "until the pictures are taken";
  // Delivery alone does not free the renderer; this call does, and the next offer is accepted.
  renderer.picturesTaken();
  ASSERT_TRUE(offer(*d));
  // Polls for about five seconds at least, with plain sleeps, because this test has no application
  // object whose events could be served.
  for (int i = 0; i < 5000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (delivered.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Not frames: refused without a copy.
  EXPECT_FALSE(renderer.offerFrame(nullptr, 480, 360, 1920, 0));
  // A row of 480 pixels at four bytes each needs 1920 bytes, so 1900 is too short.
  EXPECT_FALSE(renderer.offerFrame(a->baseAddress(), 480, 360, 1900, 0));

  std::lock_guard lock(mutex);
  ASSERT_EQ(delivered.size(), 2u);
  for (const auto& [pictures, source] : {std::pair{delivered[0], a}, std::pair{delivered[1], d}}) {
    // X-Ray's cell is the negative of the frame it was made from.
    const ImageRef xray = pictures[0];
    ASSERT_TRUE(xray);
    EXPECT_EQ(xray->orientation(), kImageOrientationRight);
    EXPECT_TRUE(bytesOf(*xray) == expectedCell(0, *source));
    for (const ImageRef& p : pictures) EXPECT_TRUE(p);
  }
}

}  // namespace
}  // namespace tavimo
