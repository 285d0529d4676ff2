/*
 * Checks the colour list as set up for the background: its names and swatches, the row checked for
 * a stored name, and what a tap writes. A colour is stored twice, as a name under one key and as a
 * number under another, and the checkmark follows the name. Each test takes a fresh store before
 * it builds the list, so nothing left by an earlier test decides which row is checked.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>

#include "app/settings/ColorPickerViewController.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace tavimo {
namespace {

using testing::checkedRow;
using testing::freshStore;

// The list for the background colour, pushed as the settings screen pushes it.
struct ColorList : testing::OnAStack {
  ColorPickerViewController* list;
  explicit ColorList(ColorPickerViewController* made = make()) : OnAStack(made, true), list(made) {}
  TableView* table() const { return list->tableView(); }
  TableViewCell* row(int r) const { return table()->cellForRowAtIndexPath({0, r}); }

 private:
  static ColorPickerViewController* make() {
    testing::widgetsApp();
    auto* list = new ColorPickerViewController;
    list->setTitle(QStringLiteral("Background Color"));
    // The keys decide which setting this list edits: the first takes the colour's name, the second
    // its number.
    list->setDefaultColorKey("Sobel_BackgroundColor");
    list->setDefaultColorValueKey("Sobel_BackgroundColorValue");
    return list;
  }
};

TEST(ColorPickerViewControllerTest, EightNamedColoursEachWithItsSwatch) {
  freshStore();
  ColorList c;
  EXPECT_EQ(c.list->contentSizeForViewInPopover(), QSize(320, 600));
  EXPECT_EQ(c.navigation->navigationBar()->title(), "Background Color");
  struct Colour {
    const char* name;
    QRgb value;
  };
  const Colour colours[] = {{"White", 0xFFFFFF}, {"Black", 0x000000}, {"Red", 0xFF0000},    {"Green", 0x00FF00},
                            {"Blue", 0x0000FF},  {"Pink", 0xF7B3DA},  {"Yellow", 0xEEEE00}, {"Purple", 0xFF00CC}};
  ASSERT_EQ(c.table()->numberOfSections(), 1);
  ASSERT_EQ(c.table()->numberOfRowsInSection(0), 8);
  for (int r = 0; r < 8; ++r) {
    SCOPED_TRACE(colours[r].name);
    EXPECT_EQ(c.row(r)->textLabel()->text(), colours[r].name);
    const QImage swatch = c.row(r)->image().toImage();
    ASSERT_FALSE(swatch.isNull());
    // The centre pixel keeps clear of any border, and the mask drops the alpha byte that
    // QImage::pixel returns above the RGB value.
    EXPECT_EQ(swatch.pixel(swatch.width() / 2, swatch.height() / 2) & 0xFFFFFF, colours[r].value);
  }
}

TEST(ColorPickerViewControllerTest, TheStoredNameCarriesTheCheckmark) {
  struct Case {
    std::optional<std::string> stored;
    int checked;
  };
  // Nothing stored counts as White, row 0. Names must match in case too, so "pink" checks no row
  // although Pink is row 5.
  const Case cases[] = {{std::nullopt, 0}, {"White", 0}, {"Black", 1}, {"Purple", 7}, {"pink", -1}, {"Magenta", -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored.value_or("fresh installation"));
    auto store = freshStore();
    if (k.stored) store->setValue(*k.stored, "Sobel_BackgroundColor");
    ColorList c;
    EXPECT_EQ(checkedRow(c.table()), k.checked);
    // The list reports the same row as a cell, or null when none is checked.
    EXPECT_EQ(c.list->checkedRow(), k.checked < 0 ? nullptr : c.row(k.checked));
  }
}

TEST(ColorPickerViewControllerTest, ATapStoresTheNameAndTheNumberAndTheListStays) {
  auto store = freshStore();
  ColorList c;
  testing::tapRow(c.row(5));
  EXPECT_EQ(store->objectForKey("Sobel_BackgroundColor"), Value(std::string("Pink")));
  // Pink is 0xF7B3DA: 247 * 65536 + 179 * 256 + 218 = 16233434.
  EXPECT_EQ(store->objectForKey("Sobel_BackgroundColorValue"), Value(Number{16233434}));
  EXPECT_EQ(store->integerForKey("Sobel_BackgroundColorValue"), 16233434);
  EXPECT_EQ(checkedRow(c.table()), 5);
  EXPECT_FALSE(c.table()->indexPathForSelectedRow().has_value());
  EXPECT_EQ(c.top(), c.list);
  // The foreground keys are not this list's.
  EXPECT_EQ(store->objectForKey("Sobel_ForegroundColor"), Value(std::string("Black")));

  // The checked row again writes both keys again, whatever stood there meanwhile.
  store->setInteger(7, "Sobel_BackgroundColorValue");
  testing::tapRow(c.row(5));
  EXPECT_EQ(store->objectForKey("Sobel_BackgroundColorValue"), Value(Number{16233434}));
  EXPECT_EQ(checkedRow(c.table()), 5);
}

TEST(ColorPickerViewControllerTest, WithoutACheckedRowATapStillWorks) {
  auto store = freshStore();
  // A name outside the list leaves no checked row for the tap to take the mark from.
  store->setValue("Magenta", "Sobel_BackgroundColor");
  ColorList c;
  ASSERT_EQ(checkedRow(c.table()), -1);
  testing::tapRow(c.row(4));
  EXPECT_EQ(store->stringForKey("Sobel_BackgroundColor"), "Blue");
  // Blue is 0x0000FF, hence 255.
  EXPECT_EQ(store->integerForKey("Sobel_BackgroundColorValue"), 255);
  EXPECT_EQ(checkedRow(c.table()), 4);
}

}  // namespace
}  // namespace tavimo
