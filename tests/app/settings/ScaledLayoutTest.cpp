#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/browser/EffectOverview.h"
#include "app/browser/EffectOverviewCell.h"
#include "app/browser/TavimoViewController.h"
#include "app/capture/CameraPicker.h"
#include "app/settings/ColorPickerViewController.h"
#include "app/shell/DesktopAppDelegate.h"
#include "platform/qt/ModalPresentation.h"
#include "platform/qt/PopoverController.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace tavimo {
namespace {

using testing::MainScreen;
using testing::waitFor;

// Every screen, laid out at a scale factor in the window the app opens on a 1280 x 1024
// screen. Qt reads the factor once, when the application object is made, so each factor
// runs in a process of its own (ctest runs every test so); the offscreen platform is given
// that screen through its configuration file.
class ScaledLayoutTest : public ::testing::TestWithParam<const char*> {
 protected:
  static bool startAt(const char* factor) {
    if (QCoreApplication::instance() != nullptr) return false;
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false, "screens": [
      {"name": "Screen", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96,
       "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", factor);
    testing::widgetsApp();
    return true;
  }
};

int textWidth(const QLabel* label) { return QFontMetrics(label->font()).horizontalAdvance(label->text()); }

// Where a right-aligned label's text starts.
int textLeft(const QLabel* label) { return label->geometry().right() + 1 - textWidth(label); }

// Every row lies inside the table's width, every control and text of a row inside the row,
// and a row's label ends before the first control or text to its right. Where the row holds
// the phone's frame for a slider, the slider has exactly that frame.
void expectWhole(const TableView* table, const std::string& screen) {
  SCOPED_TRACE(screen);
  ASSERT_GT(table->numberOfSections(), 0);
  const int width = table->viewport()->width();
  for (int s = 0; s < table->numberOfSections(); ++s) {
    for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
      const TableViewCell* cell = table->cellForRowAtIndexPath({s, r});
      ASSERT_NE(cell, nullptr);
      SCOPED_TRACE(cell->textLabel()->text().toStdString());
      EXPECT_GE(cell->geometry().left(), 0);
      EXPECT_LE(cell->geometry().right(), width - 1) << "the row fits the table";
      int rightOfLabel = cell->width();
      for (const QWidget* child : cell->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisibleTo(cell) || child == cell->textLabel()) continue;
        const auto* label = qobject_cast<const QLabel*>(child);
        if (label != nullptr && label->text().isEmpty()) continue;
        const QRect g = child->geometry();
        EXPECT_GE(g.left(), 0) << child->metaObject()->className();
        EXPECT_LE(g.right(), cell->width() - 1) << child->metaObject()->className() << " inside its card";
        if (label != nullptr) {
          EXPECT_LE(textWidth(label), g.width()) << label->text().toStdString() << " shows whole";
          rightOfLabel = std::min(rightOfLabel, textLeft(label));
        } else {
          rightOfLabel = std::min(rightOfLabel, g.left());
        }
        if (const auto* slider = qobject_cast<const Slider*>(child); slider && cell->width() >= 300) {
          EXPECT_EQ(g.left(), 150);
          EXPECT_EQ(g.width(), 150);
        }
      }
      const QLabel* text = cell->textLabel();
      EXPECT_LE(text->x() + textWidth(text), rightOfLabel) << "the row's label ends before its controls";
    }
  }
}

TEST_P(ScaledLayoutTest, EveryScreenLaysOutWhole) {
  if (!startAt(GetParam())) GTEST_SKIP() << "the scale factor needs a process of its own, as ctest gives it";
  ASSERT_NEAR(QGuiApplication::primaryScreen()->devicePixelRatio(), std::atof(GetParam()), 1e-6);
  for (const UserInterfaceIdiom idiom : {UserInterfaceIdiom::Phone, UserInterfaceIdiom::Pad}) {
    const bool tablet = idiom == UserInterfaceIdiom::Pad;
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    Device::currentDevice().setUserInterfaceIdiom(idiom);
    const WindowPlacement placed = DesktopAppDelegate::windowPlacement(idiom, PictureShape::Portrait);
    MainScreen m({FakeCamera::make("back", CaptureDevicePosition::Back),
                  FakeCamera::make("front", CaptureDevicePosition::Front)},
                 placed.page.width, testing::freshStore());
    m.window->move(placed.x, placed.y);
    QCoreApplication::processEvents();
    ASSERT_EQ(m.strip()->frameSize().toSize(), QSize(placed.page.width, placed.page.height));

    // The settings: pushed on a phone, in the popover on a tablet; then the colour list.
    m.screen->onSettings(m.screen->navigationItem().rightBarButtonItem);
    QWidget* holder = tablet ? m.settingsPopover()->contentViewController() : m.navigation;
    auto* stack = qobject_cast<NavigationController*>(holder);
    ASSERT_NE(stack, nullptr);
    auto* settings = dynamic_cast<SettingsViewController*>(stack->topViewController());
    ASSERT_NE(settings, nullptr);
    expectWhole(settings->tableView(), "settings");
    settings->didSelectRowAtIndexPath(settings->tableView(),
                                      *testing::indexOfRow(settings->tableView(), QStringLiteral("Foreground Color")));
    auto* colours = dynamic_cast<ColorPickerViewController*>(stack->topViewController());
    ASSERT_NE(colours, nullptr);
    QCoreApplication::processEvents();
    expectWhole(colours->tableView(), "colour list");
    if (tablet) {
      m.settingsPopover()->dismissPopoverAnimated(false);
    } else {
      m.navigation->popViewControllerAnimated(false);
      m.navigation->popViewControllerAnimated(false);
    }

    // The full-screen settings of a double tap.
    m.screen->touchesEnded(2);
    ASSERT_NE(m.settingsPresentation(), nullptr);
    auto* flipped = qobject_cast<NavigationController*>(m.settingsPresentation()->content());
    ASSERT_NE(flipped, nullptr);
    QCoreApplication::processEvents();
    expectWhole(static_cast<SettingsViewController*>(flipped->topViewController())->tableView(),
                "full-screen settings");
    m.screen->settingsViewControllerDidFinish();
    ASSERT_TRUE(waitFor([&] { return m.settingsPresentation() == nullptr; }));

    // The camera list and the grid of all effects.
    m.screen->showCameraPicker();
    auto* cameras = dynamic_cast<CameraPicker*>(m.navigation->topViewController());
    ASSERT_NE(cameras, nullptr);
    QCoreApplication::processEvents();
    expectWhole(cameras->tableView(), "camera list");
    m.navigation->popViewControllerAnimated(false);
    m.screen->allEffectsClicked(nullptr);
    auto* grid = dynamic_cast<EffectOverview*>(m.navigation->topViewController());
    ASSERT_NE(grid, nullptr);
    QCoreApplication::processEvents();
    for (const EffectOverviewCell* cell : grid->findChildren<EffectOverviewCell*>()) {
      SCOPED_TRACE(cell->text().toStdString());
      EXPECT_TRUE(grid->rect().contains(cell->geometry()));
      EXPECT_TRUE(cell->titleFits()) << "the title shows whole, not elided";
    }
    m.navigation->popViewControllerAnimated(false);
  }
  Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
}

std::string factorName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = std::string("Scale") + info.param;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledLayoutTest, ::testing::Values("1", "1.25", "1.5", "2", "3"), factorName);

}  // namespace
}  // namespace tavimo
