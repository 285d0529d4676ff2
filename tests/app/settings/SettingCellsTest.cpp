#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "app/settings/UITableViewPickerCell.h"
#include "app/settings/UITableViewSliderCell.h"
#include "platform/qt/Switch.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace tavimo {
namespace {

using testing::widgetsApp;

TEST(SettingCellsTest, TheControlKeepsItsFrameWhateverTheCell) {
  widgetsApp();
  for (const QRect& given : {QRect(), QRect(0, 0, 500, 80), QRect(40, 40, 10, 10)}) {
    SCOPED_TRACE(::testing::Message() << given.x() << "," << given.y() << " " << given.width() << "x"
                                      << given.height());
    UITableViewSliderCell slider(given, QStringLiteral("SettingsCell"));
    UITableViewPickerCell picker(given, QStringLiteral("SettingsCell"));
    for (TableViewCell* cell : {static_cast<TableViewCell*>(&slider), static_cast<TableViewCell*>(&picker)}) {
      EXPECT_EQ(cell->style(), TableViewCell::CellStyle::Default);
      EXPECT_EQ(cell->reuseIdentifier(), "SettingsCell");
    }
    // The picker cell starts at the rectangle it was given; the slider cell ignores it.
    if (!given.isEmpty()) {
      EXPECT_EQ(picker.geometry(), given);
      EXPECT_NE(slider.geometry(), given);
    }
    for (int width : {320, 300, 700}) {
      slider.resize(width, TableViewCell::kRowHeight);
      picker.resize(width, TableViewCell::kRowHeight);
      EXPECT_EQ(slider.slider()->frame(), QRect(150, 13, 150, 10));
      EXPECT_EQ(picker.picker()->frame(), QRect(150, 13, 150, 10));
      // On the cell itself, from x 150 to 300, on the frame's centre line.
      EXPECT_EQ(slider.slider()->parentWidget(), &slider);
      EXPECT_EQ(slider.slider()->geometry().left(), 150);
      EXPECT_EQ(slider.slider()->geometry().right(), 299);
      EXPECT_EQ(slider.slider()->geometry().top() + slider.slider()->height() / 2, 13 + 10 / 2);
      EXPECT_EQ(picker.picker()->parentWidget(), &picker);
      EXPECT_EQ(picker.picker()->geometry().left(), 150);
      EXPECT_EQ(picker.picker()->geometry().width(), 150);
    }
  }
}

TEST(SettingCellsTest, OnlyThePickerRowShowsItsSelection) {
  struct Two : TableViewDataSource, TableViewDelegate {
    QPointer<UITableViewSliderCell> slider = new UITableViewSliderCell(QRect(), QStringLiteral("SettingsCell"));
    QPointer<UITableViewPickerCell> picker = new UITableViewPickerCell(QRect(), QStringLiteral("SettingsCell"));
    int taps = 0;
    int numberOfRowsInSection(TableView* /*tableView*/, int /*section*/) override { return 2; }
    TableViewCell* cellForRowAtIndexPath(TableView* /*tableView*/, const IndexPath& indexPath) override {
      return indexPath.row == 0 ? static_cast<TableViewCell*>(slider) : picker;
    }
    void didSelectRowAtIndexPath(TableView* /*tableView*/, const IndexPath& /*indexPath*/) override { ++taps; }
  };
  widgetsApp();
  Two rows;
  TableView table(TableView::Style::Grouped);
  table.setDataSource(&rows);
  table.setDelegate(&rows);
  table.resize(480, 300);
  table.show();
  rows.slider->textLabel()->setText(QStringLiteral("Pixel Size"));

  // By the table's own call, then by a tap.
  table.selectRowAtIndexPath({0, 0}, false);
  EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 0}));
  EXPECT_FALSE(rows.slider->isSelected());
  EXPECT_FALSE(rows.slider->isHighlightShown());
  testing::tapRow(rows.slider);
  EXPECT_EQ(rows.taps, 1) << "the table still reports the tap";
  EXPECT_FALSE(rows.slider->isSelected());

  table.selectRowAtIndexPath({0, 1}, false);
  EXPECT_TRUE(rows.picker->isSelected());
  EXPECT_TRUE(rows.picker->isHighlightShown());
  table.deselectRowAtIndexPath({0, 1}, false);
  testing::tapRow(rows.picker);
  EXPECT_EQ(rows.taps, 2);
  EXPECT_TRUE(rows.picker->isSelected());
}

TEST(SettingCellsTest, TheRowShowsTheWholeNumberItsKeyWouldStore) {
  widgetsApp();
  UITableViewSliderCell cell(QRect(), QStringLiteral("SettingsCell"));
  Slider* slider = cell.slider();
  slider->setMinimumValue(-255);
  slider->setMaximumValue(255);
  struct Case {
    float value;
    const char* shown;
  };
  for (const Case& c :
       {Case{-12.7f, "-12"}, Case{24.99f, "24"}, Case{-0.5f, "0"}, Case{255, "255"}, Case{-255, "-255"}}) {
    slider->setValue(c.value);
    EXPECT_EQ(cell.valueLabel()->text(), c.shown) << c.value;
  }
  // Beside the slider, clear of it.
  EXPECT_LE(cell.valueLabel()->geometry().right(), UITableViewSliderCell::kSliderFrame.left());
}

TEST(SettingCellsTest, ARowNarrowerThanThePhonesKeepsItsControlsWhole) {
  widgetsApp();
  UITableViewSliderCell slider(QRect(), QStringLiteral("SettingsCell"));
  TableViewCell grid(TableViewCell::CellStyle::Value1, QStringLiteral("SettingsCell"));
  auto* gridSwitch = new Switch(QRect(200, 10, 0, 0), &grid);
  // Shown, as in a table: a hidden widget gets its resize event only when it shows.
  slider.show();
  grid.show();
  constexpr int m = TableViewCell::kControlMargin;
  constexpr int minimum = UITableViewSliderCell::kMinimumSliderWidth;
  struct Case {
    int width;
    int sliderLeft, sliderWidth;  // the slider's place in a row that wide
    int switchLeft;
  };
  const Case cases[] = {
      {420, 150, 150, 200},                                   // wider than the phone's row: the frames
      {300, 150, 150, 200},                                   // the phone's grouped row holds them exactly
      {299, 150, 299 - m - 150, 200},                         // one short: the slider gives up its end
      {200, 200 - m - minimum, minimum, 200 - m - 40},        // at its shortest it moves left
      {90, TableViewCell::kTextInset, minimum, 90 - m - 40},  // but never past the label's inset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    slider.resize(c.width, TableViewCell::kRowHeight);
    grid.resize(c.width, TableViewCell::kRowHeight);
    EXPECT_EQ(slider.slider()->frame(), UITableViewSliderCell::kSliderFrame) << "the frame itself stays";
    EXPECT_EQ(slider.slider()->x(), c.sliderLeft);
    EXPECT_EQ(slider.slider()->width(), c.sliderWidth);
    EXPECT_LE(slider.valueLabel()->geometry().right(), slider.slider()->x()) << "the number stays beside it";
    EXPECT_EQ(gridSwitch->pos(), QPoint(c.switchLeft, 10));
  }
}

TEST(SettingCellsTest, AReplacedControlIsTheCellsButNotMovedIntoIt) {
  widgetsApp();
  UITableViewSliderCell cell(QRect(), QStringLiteral("SettingsCell"));
  Slider* first = cell.slider();
  auto* second = new Slider;
  cell.setSlider(second);
  EXPECT_EQ(cell.slider(), second);
  EXPECT_EQ(second->parentWidget(), nullptr);
  EXPECT_EQ(first->parentWidget(), &cell) << "the first stays where it was";
  // The number shown follows the cell's slider.
  second->setValue(1.0f);
  EXPECT_EQ(cell.valueLabel()->text(), "1");

  UITableViewPickerCell pickerCell(QRect(0, 0, 320, 44), QStringLiteral("SettingsCell"));
  auto* picker = new PickerView;
  pickerCell.setPicker(picker);
  EXPECT_EQ(pickerCell.picker(), picker);
  EXPECT_EQ(picker->parentWidget(), nullptr);
  // Both cells let go of the parentless controls they hold when they go.
}

}  // namespace
}  // namespace tavimo
