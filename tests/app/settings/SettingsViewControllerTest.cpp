/*
 * Tests the settings screen on a small navigation stack, without the main screen or a camera. The
 * tests cover its rows and controls, the way from a user's change to the store and from the store
 * to the controls, the colour lists it opens, and how it finishes. A test calls freshStore()
 * before it builds a SettingsOnAStack, because that call installs the standard preferences and
 * their defaults, and the screen is handed no store of its own. Changes are made through
 * accessibility, mouse and key events, since those take the path that writes the store.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <cmath>

#include "app/browser/TavimoViewController.h"
#include "app/settings/ColorPickerViewController.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/NavigationBar.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace tavimo {
namespace {

using testing::freshStore;
using testing::SettingsOnAStack;

// A delegate that only counts. It does not close the screen, so a test can finish the same screen
// twice and expect a count of two.
struct FinishCounter : SettingsViewControllerProtocol {
  int finished = 0;
  void settingsViewControllerDidFinish() override { ++finished; }
};

// Reads the labels through the cells in row order, so comparing the list checks the number, the
// text and the order of the rows at once.
QStringList labels(const TableView* table, int section) {
  QStringList texts;
  for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
    texts << table->cellForRowAtIndexPath({section, r})->textLabel()->text();
  }
  return texts;
}

// Sets the slider as a screen reader does: the road of a user's change.
void setAsUser(Slider* slider, double value) {
  // The slider's accessible interface has to offer a value interface; the result is used without a
  // null check.
  QAccessible::queryAccessibleInterface(slider)->valueInterface()->setCurrentValue(value);
}

TEST(SettingsViewControllerTest, ThreeSectionsOfRowsWithTheirControls) {
  auto store = freshStore();
  SettingsOnAStack s;
  EXPECT_EQ(s.settings->title(), "Settings");
  EXPECT_EQ(s.settings->contentSizeForViewInPopover(), QSize(320, 600));
  TableView* table = s.table();
  ASSERT_EQ(table->numberOfSections(), 3);
  const QStringList titles{"Pixels", "Outline", "Colors"};
  // Matched to `titles` by position: rows[1] belongs to "Outline".
  const QList<QStringList> rows{
      {"Pixel Size", "Grid"}, {"Foreground Color", "Background Color", "Threshold"}, {"Red", "Green", "Blue"}};
  for (int section = 0; section < 3; ++section) {
    ASSERT_NE(table->headerLabelForSection(section), nullptr);
    EXPECT_EQ(table->headerLabelForSection(section)->text(), titles[section]);
    EXPECT_EQ(labels(table, section), rows[section]);
    // The table shows the very cells kept under the section's title.
    const QList<TableViewCell*> kept = s.settings->settingsCells().value(titles[section]);
    // Asserted before the loop, which uses the same index for the kept cells and the expected
    // labels.
    ASSERT_EQ(kept.size(), rows[section].size());
    for (int r = 0; r < kept.size(); ++r) {
      EXPECT_EQ(table->cellForRowAtIndexPath({section, r}), kept[r]);
      EXPECT_EQ(kept[r]->reuseIdentifier(), "SettingsCell");
      // A screen reader finds each row by its label.
      EXPECT_EQ(QAccessible::queryAccessibleInterface(kept[r])->text(QAccessible::Name), rows[section][r]);
    }
  }
  // Section 3 is one past the last. The data source answers it with an empty title and no rows.
  EXPECT_EQ(s.settings->titleForHeaderInSection(table, 3), "");
  EXPECT_EQ(s.settings->numberOfRowsInSection(table, 3), 0);

  struct SliderRow {
    const char* label;
    float minimum, maximum, value;
  };
  // The last number of each entry is the default that creating the effects has stored, so this
  // also checks that the sliders start from the store.
  for (const SliderRow& r :
       {SliderRow{"Pixel Size", 3, 25, 10}, SliderRow{"Threshold", 25, 200, 115}, SliderRow{"Red", -255, 255, 150},
        SliderRow{"Green", -255, 255, 150}, SliderRow{"Blue", -255, 255, 50}}) {
    SCOPED_TRACE(r.label);
    Slider* slider = s.slider(r.label);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimumValue(), r.minimum);
    EXPECT_EQ(slider->maximumValue(), r.maximum);
    EXPECT_EQ(slider->value(), r.value);
    EXPECT_EQ(slider->accessibleName(), r.label);
    EXPECT_FALSE(s.row(r.label)->isHighlightShown());
  }

  TableViewCell* grid = s.row("Grid");
  EXPECT_EQ(grid->style(), TableViewCell::CellStyle::Value1);
  EXPECT_EQ(grid->selectionStyle(), TableViewCell::SelectionStyle::None);
  EXPECT_EQ(grid->accessoryType(), TableViewCell::AccessoryType::None);
  Switch* gridSwitch = s.gridSwitch();
  ASSERT_NE(gridSwitch, nullptr);
  EXPECT_EQ(gridSwitch->parentWidget(), grid);
  // The position is relative to the cell, the switch's parent: 200 across and 10 down, at the
  // switch's standard size.
  EXPECT_EQ(gridSwitch->geometry(), QRect(QPoint(200, 10), Switch::kStandardSize));
  EXPECT_EQ(gridSwitch->tag(), 1);
  EXPECT_FALSE(gridSwitch->isOn());
  EXPECT_EQ(gridSwitch->accessibleName(), "Grid");

  for (const char* label : {"Foreground Color", "Background Color"}) {
    TableViewCell* row = s.row(label);
    EXPECT_EQ(row->style(), TableViewCell::CellStyle::Value1);
    EXPECT_EQ(row->accessoryType(), TableViewCell::AccessoryType::DisclosureIndicator);
    EXPECT_NE(row->selectionStyle(), TableViewCell::SelectionStyle::None);
  }
  // They name the stored colour.
  EXPECT_EQ(s.row("Foreground Color")->detailTextLabel()->text(), "Black");
  // Black and White are the defaults of a fresh store.
  EXPECT_EQ(s.row("Background Color")->detailTextLabel()->text(), "White");
}

// Fractions are cut off, not rounded or floored: 24.99 is stored as 24, and -12.7 as -12, where
// flooring would give -13. Home and End check that the limits themselves are stored exactly.
TEST(SettingsViewControllerTest, SlidersStoreTheirValueTruncatedTowardZero) {
  enum class How { ScreenReader, Home, End };
  struct Case {
    const char* label;
    const char* key;
    How how;
    // Used by the ScreenReader cases only; the 0 in the Home and End cases is never read.
    double value;
    int32_t stored;
  };
  const Case cases[] = {
      {"Red", "Color_Red", How::ScreenReader, -12.7, -12},
      {"Pixel Size", "Pixel_PixelSize", How::ScreenReader, 24.99, 24},
      {"Green", "Color_Green", How::ScreenReader, -0.5, 0},
      {"Blue", "Color_Blue", How::ScreenReader, 199.99, 199},
      {"Threshold", "Sobel_Threshold", How::ScreenReader, 25.5, 25},
      {"Pixel Size", "Pixel_PixelSize", How::Home, 0, 3},
      {"Pixel Size", "Pixel_PixelSize", How::End, 0, 25},
      {"Threshold", "Sobel_Threshold", How::Home, 0, 25},
      {"Threshold", "Sobel_Threshold", How::End, 0, 200},
      {"Red", "Color_Red", How::Home, 0, -255},
      {"Red", "Color_Red", How::End, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.label << " " << static_cast<int>(c.how) << " " << c.value);
    // A new store and screen for each case, so no value carries over from the one before. The
    // store comes first because the screen reads its values from it.
    auto store = freshStore();
    SettingsOnAStack s;
    Slider* slider = s.slider(c.label);
    if (c.how == How::ScreenReader) setAsUser(slider, c.value);
    if (c.how == How::Home) QTest::keyClick(slider, Qt::Key_Home);
    if (c.how == How::End) QTest::keyClick(slider, Qt::Key_End);
    // Compares the stored object itself and not integerForKey(), so the type of the value is
    // checked along with the number.
    EXPECT_EQ(store->objectForKey(c.key), Value(c.stored)) << "an integer, written at once";
  }
}

TEST(SettingsViewControllerTest, ADragWritesTheStoreAllTheWay) {
  auto store = freshStore();
  SettingsOnAStack s;
  Slider* slider = s.slider("Green");
  const int y = slider->height() / 2;
  // Finds the knob's centre in pixels. The centre travels from one knob radius inside the left
  // edge to one radius inside the right edge. Green at 150 on a scale of -255 to 255 gives 405 /
  // 510, about 79% of that way.
  const auto knob = [&] {
    const double fraction =
        (slider->value() - slider->minimumValue()) / (slider->maximumValue() - slider->minimumValue());
    return static_cast<int>(std::lround(Slider::kKnobRadius + fraction * (slider->width() - 2 * Slider::kKnobRadius)));
  };
  // The press has to land on the knob for the moves to drag it, so the start is worked out from
  // the current value.
  int x = knob();
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x, y));
  for (int step = 0; step < 4; ++step) {
    x -= 9;
    QTest::mouseMove(slider, QPoint(x, y));
    // Checked after every move with the button still down, so writing only on release would fail
    // here.
    EXPECT_EQ(store->integerForKey("Color_Green"), static_cast<int32_t>(std::trunc(slider->value())));
    EXPECT_LT(slider->value(), 150.0f);
  }
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, y));
  // Four moves of 9 pixels make 36. At two units a pixel that is 72, so the value has to end below
  // 78. The bound holds while the knob's travel is shorter than 255 pixels, as the scale spans 510
  // units.
  EXPECT_LT(store->integerForKey("Color_Green"), 150 - 4 * 9 * 2);
}

TEST(SettingsViewControllerTest, AStoredValueBeyondTheSliderShowsAtItsEndAndStaysStored) {
  struct Case {
    const char* label;
    const char* key;
    int32_t stored;
    float shown;
    int32_t afterStepDown;  // a step down from the bottom end moves nothing and writes nothing
  };
  // A stored 40 shows as 25, and one step down moves the slider to 24, which is written. A stored
  // -300 shows as -255, already the bottom, so the same key changes nothing and -300 stays.
  for (const Case& c : {Case{"Pixel Size", "Pixel_PixelSize", 40, 25, 24}, Case{"Red", "Color_Red", -300, -255, -300},
                        Case{"Threshold", "Sobel_Threshold", 10, 25, 10}, Case{"Blue", "Color_Blue", 9999, 255, 254}}) {
    SCOPED_TRACE(c.label);
    auto store = freshStore();
    store->setInteger(c.stored, c.key);
    SettingsOnAStack s;
    Slider* slider = s.slider(c.label);
    EXPECT_EQ(slider->value(), c.shown);
    // The number beside the slider follows the clamped value, so a stored 40 reads "25" here.
    EXPECT_EQ(static_cast<UITableViewSliderCell*>(s.row(c.label))->valueLabel()->text(), QString::number(c.shown));
    EXPECT_EQ(store->integerForKey(c.key), c.stored) << "left alone until the slider moves";
    // The Left key moves the slider one unit down, so it writes only where there is room below.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(store->integerForKey(c.key), c.afterStepDown);
  }
}

TEST(SettingsViewControllerTest, TheGridSwitchWritesAtOnce) {
  auto store = freshStore();
  SettingsOnAStack s;
  Switch* grid = s.gridSwitch();
  // The switch starts off. Mouse, screen reader and space bar each flip it once, so the store has
  // to read true, false, true.
  QTest::mouseClick(grid, Qt::LeftButton);
  EXPECT_EQ(store->objectForKey("Pixel_EnableGrid"), Value(true));
  // A screen reader's Toggle goes through toggled(), not clicked().
  QAccessible::queryAccessibleInterface(grid)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(store->objectForKey("Pixel_EnableGrid"), Value(false));
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(store->objectForKey("Pixel_EnableGrid"), Value(true));

  // A stored true shows the switch on, and writes nothing.
  SettingsOnAStack again;
  // The second screen is built over the same store, without another freshStore(), so it finds the
  // true left by the space bar.
  EXPECT_TRUE(again.gridSwitch()->isOn());
}

TEST(SettingsViewControllerTest, TappingASliderRowOrTheGridRowOnlyClearsTheSelection) {
  auto store = freshStore();
  // Taken before the screen is built, so the comparison at the end would also show anything
  // written while the screen was being set up.
  const auto before = store->dictionaryRepresentation();
  SettingsOnAStack s;
  for (const char* label : {"Pixel Size", "Grid", "Threshold", "Red", "Green", "Blue"}) {
    SCOPED_TRACE(label);
    testing::tapRow(s.row(label));
    EXPECT_EQ(s.top(), s.settings);
    EXPECT_FALSE(s.table()->indexPathForSelectedRow().has_value());
    EXPECT_FALSE(s.row(label)->isSelected());
  }
  // The plain screen below and the settings: no row has pushed anything.
  EXPECT_EQ(s.navigation->viewControllers().size(), 2);
  EXPECT_EQ(store->dictionaryRepresentation(), before);
}

TEST(SettingsViewControllerTest, EachColourRowOpensTheListWithItsTitleAndCheckmark) {
  struct Case {
    const char* row;
    std::optional<std::string> storedName;
    const char* nameKey;
    const char* valueKey;
    int checked;
  };
  // The checkmark follows the stored name, with Black in row 1 and White in row 0 as defaults.
  // Names have to match exactly: "Pink" marks row 5, while "pink" marks none and gives -1.
  const Case cases[] = {
      {"Foreground Color", std::nullopt, "Sobel_ForegroundColor", "Sobel_ForegroundColorValue", 1},
      {"Background Color", std::nullopt, "Sobel_BackgroundColor", "Sobel_BackgroundColorValue", 0},
      {"Background Color", "Pink", "Sobel_BackgroundColor", "Sobel_BackgroundColorValue", 5},
      {"Foreground Color", "pink", "Sobel_ForegroundColor", "Sobel_ForegroundColorValue", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << " " << c.storedName.value_or("(default)"));
    auto store = freshStore();
    // Only the name is replaced and the colour value keeps its default, so the mark cannot come
    // from the value. It is stored before the screen is built.
    if (c.storedName) store->setValue(*c.storedName, c.nameKey);
    SettingsOnAStack s;
    testing::tapRow(s.row(c.row));
    auto* list = dynamic_cast<ColorPickerViewController*>(s.top());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title(), c.row);
    EXPECT_EQ(s.navigation->navigationBar()->title(), c.row);
    EXPECT_EQ(list->defaultColorKey(), c.nameKey);
    EXPECT_EQ(list->defaultColorValueKey(), c.valueKey);
    EXPECT_EQ(testing::checkedRow(list->tableView()), c.checked);
    EXPECT_FALSE(s.table()->indexPathForSelectedRow().has_value());

    // A choice there shows on the row when the user comes back.
    testing::tapRow(list->tableView()->cellForRowAtIndexPath({0, 6}));
    // Row 6 is Yellow. The settings screen stayed on the stack under the list, so its row has to
    // take up the new name on return.
    s.navigation->popViewControllerAnimated(true);
    EXPECT_EQ(s.top(), s.settings);
    EXPECT_EQ(s.row(c.row)->detailTextLabel()->text(), "Yellow");
  }
}

// A delegate gives the screen its Done button on either idiom, and finishing tells the delegate.
// Without one, a phone shows Done and pops the screen, while a tablet shows no button and
// finishing does nothing.
TEST(SettingsViewControllerTest, DoneOnAPhoneAndInTheFullScreenPresentationOnly) {
  struct Case {
    const char* name;
    UserInterfaceIdiom idiom;
    bool pushed;
    bool withDelegate;
    bool done;
    bool finishes;  // "Done" and Escape tell the delegate
    bool pops;      // "Done" pops the screen
  };
  const Case cases[] = {
      {"phone, pushed", UserInterfaceIdiom::Phone, true, false, true, false, true},
      {"tablet popover", UserInterfaceIdiom::Pad, false, false, false, false, false},
      {"phone, full screen", UserInterfaceIdiom::Phone, false, true, true, true, false},
      {"tablet, full screen", UserInterfaceIdiom::Pad, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = freshStore();
    // Declared before the stack so that it is destroyed after it; the screen keeps a pointer to
    // this delegate.
    FinishCounter delegate;
    SettingsOnAStack s(c.pushed, c.idiom, c.withDelegate ? &delegate : nullptr);
    BarButtonItem* done = s.settings->navigationItem().leftBarButtonItem;
    EXPECT_EQ(done != nullptr, c.done);
    EXPECT_EQ(s.settings->navigationItem().rightBarButtonItem, nullptr);
    EXPECT_EQ(s.navigation->navigationBar()->title(), "Settings");
    if (done != nullptr) {
      EXPECT_EQ(done->title(), "Done");
      EXPECT_EQ(done->style(), BarButtonItem::Style::Plain);
      ASSERT_NE(done->button(), nullptr);
      EXPECT_EQ(done->button()->accessibleName(), "Done");
      QTest::mouseClick(done->button(), Qt::LeftButton);
    } else {
      // There is no button to press in the popover, so the action is called directly. With no
      // delegate and nothing below on the stack, it must change nothing.
      s.settings->settingsViewDone();
    }
    EXPECT_EQ(delegate.finished, c.finishes ? 1 : 0);
    // `below` is null when the settings are the root of their stack, so the second test keeps such
    // a case from counting as a pop.
    EXPECT_EQ(s.top() == s.below && s.below != nullptr, c.pops);
    // Escape is tried only while the screen is still on its stack. The counting delegate does not
    // close it, so Escape after Done makes the second call.
    if (!c.pops) {
      s.settings->setFocus();
      QTest::keyClick(s.settings, Qt::Key_Escape);
      EXPECT_EQ(delegate.finished, c.finishes ? 2 : 0);
    }
  }
}

TEST(SettingsViewControllerTest, TheUnconnectedDegreeActionStoresAWholeFloat) {
  struct Case {
    float value;
    float stored;
  };
  for (const Case& c : {Case{2.7f, 2.0f}, Case{-3.7f, -3.0f}, Case{-0.5f, 0.0f}, Case{40.0f, 40.0f}}) {
    auto store = freshStore();
    SettingsOnAStack s;
    Slider slider;
    // The range is set before the value so that every case, from -3.7 to 40, lies inside it and is
    // not clamped.
    slider.setMinimumValue(-100);
    slider.setMaximumValue(100);
    slider.setValue(c.value);
    s.settings->moire_DegreeAction(&slider);
    ASSERT_EQ(store->objectForKey("Moire_Degree"), Value(c.stored)) << c.value;
    // Truncating -0.5 gives -0.0, which compares equal to 0.0, so the equality check above cannot
    // tell them apart. The sign bit can.
    EXPECT_FALSE(std::signbit(store->floatForKey("Moire_Degree")) && c.stored == 0.0f) << "no negative zero";
  }
}

// The answer comes from a static method, so no screen or store is needed. Upside-down portrait is
// refused along with both landscape orientations.
TEST(SettingsViewControllerTest, PortraitOnly) {
  EXPECT_TRUE(SettingsViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
  for (auto o : {InterfaceOrientation::PortraitUpsideDown, InterfaceOrientation::LandscapeLeft,
                 InterfaceOrientation::LandscapeRight}) {
    EXPECT_FALSE(SettingsViewController::shouldAutorotateToInterfaceOrientation(o));
  }
}

}  // namespace
}  // namespace tavimo
