/*
 * Runs a grouped table against rows kept in memory. Rows is both data source and delegate: the
 * table asks it for counts, titles and cells and hands taps back to it, while ShownTable fills it,
 * connects it and shows the table. To change the data, a test writes to Rows and calls
 * reloadData(), then reads the result from the table's own cells.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <vector>

#include "platform/qt/TableView.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

// A table of named rows in sections, made the phone's way: rows are taken from the reuse
// pool when it has one.
struct Rows : TableViewDataSource, TableViewDelegate {
  std::vector<QString> titles;
  std::vector<QStringList> names;
  std::vector<IndexPath> taps;
  // Counts the cells built because the pool had none, which lets a test prove reuse.
  int made = 0;

  int numberOfSectionsInTableView(TableView* /*tableView*/) override { return static_cast<int>(names.size()); }
  // The titles may be fewer than the sections: a section past their end gets a null string, which
  // leaves it without a header label.
  QString titleForHeaderInSection(TableView* /*tableView*/, int section) override {
    return section < static_cast<int>(titles.size()) ? titles[static_cast<size_t>(section)] : QString();
  }
  int numberOfRowsInSection(TableView* /*tableView*/, int section) override {
    return static_cast<int>(names[static_cast<size_t>(section)].size());
  }
  TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override {
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
    if (cell == nullptr) {
      cell = new TableViewCell(TableViewCell::CellStyle::Default, QStringLiteral("Cell"));
      ++made;
    }
    // Set for new and reused cells alike, since a reused one may still carry the text of its
    // former row.
    cell->textLabel()->setText(names[static_cast<size_t>(indexPath.section)].at(indexPath.row));
    return cell;
  }
  void didSelectRowAtIndexPath(TableView* /*tableView*/, const IndexPath& indexPath) override {
    taps.push_back(indexPath);
  }
};

// Member order matters. Members are built in the order declared, so the application exists before
// the table, and destroyed in reverse, so the table is gone before the Rows it points to.
struct ShownTable {
  bool app = (testing::qtApp(), true);  // before any widget
  Rows rows;
  TableView table{TableView::Style::Grouped};
  explicit ShownTable(std::vector<QStringList> names, std::vector<QString> titles = {}) {
    testing::qtApp();
    rows.names = std::move(names);
    rows.titles = std::move(titles);
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.resize(360, 480);
    table.show();
  }
  QStringList shown() const {
    QStringList texts;
    for (int s = 0; s < table.numberOfSections(); ++s) {
      for (int r = 0; r < table.numberOfRowsInSection(s); ++r)
        texts << table.cellForRowAtIndexPath({s, r})->textLabel()->text();
    }
    return texts;
  }
};

TEST(TableViewTest, LoadsWhenShownAndReusesRowsOnReload) {
  ShownTable t(std::vector<QStringList>{{"A", "B", "C"}}, {"Letters"});
  EXPECT_EQ(t.shown(), (QStringList{"A", "B", "C"}));
  ASSERT_NE(t.table.headerLabelForSection(0), nullptr);
  EXPECT_EQ(t.table.headerLabelForSection(0)->text(), "Letters");
  TableViewCell* first = t.table.cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(first->geometry().height(), TableViewCell::kRowHeight);

  // Three rows again, now over two sections, so the three cells from the first load are just
  // enough and made stays at 3.
  t.rows.names = {{"D", "E"}, {"F"}};
  t.rows.titles = {};
  t.table.reloadData();
  EXPECT_EQ(t.shown(), (QStringList{"D", "E", "F"}));
  EXPECT_EQ(t.rows.made, 3) << "every row came back out of the reuse pool";
  EXPECT_EQ(t.table.headerLabelForSection(0), nullptr);

  t.rows.names = {{"G"}};
  t.table.reloadData();
  EXPECT_EQ(t.shown(), QStringList{"G"});
  int visible = 0;
  // The search also finds cells that wait unused under the table, so only visible ones are
  // counted.
  for (auto* cell : t.table.findChildren<TableViewCell*>()) visible += cell->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 1) << "rows no longer in the table are hidden";
  // One past the last row, then one past the last section: both give null.
  EXPECT_EQ(t.table.cellForRowAtIndexPath({0, 1}), nullptr);
  EXPECT_EQ(t.table.cellForRowAtIndexPath({1, 0}), nullptr);
}

TEST(TableViewTest, ATapSelectsTheRowAndTellsTheDelegate) {
  enum class By { Mouse, ReturnKey, ScreenReader };
  for (By by : {By::Mouse, By::ReturnKey, By::ScreenReader}) {
    SCOPED_TRACE(static_cast<int>(by));
    ShownTable t(std::vector<QStringList>{{"A", "B"}, {"C"}});
    TableViewCell* c = t.table.cellForRowAtIndexPath({1, 0});
    // Selected from code, so the tap has a selection to replace. The delegate must not hear of
    // this one: taps is expected to hold {1, 0} alone.
    t.table.selectRowAtIndexPath({0, 0}, false);
    switch (by) {
      case By::Mouse:
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(30, 20));
        break;
      case By::ReturnKey:
        c->setFocus();
        QTest::keyClick(c, Qt::Key_Return);
        break;
      case By::ScreenReader:
        QAccessible::queryAccessibleInterface(c)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        break;
    }
    EXPECT_EQ(t.rows.taps, (std::vector<IndexPath>{{1, 0}}));
    EXPECT_EQ(t.table.indexPathForSelectedRow(), (IndexPath{1, 0}));
    EXPECT_TRUE(c->isSelected());
    EXPECT_FALSE(t.table.cellForRowAtIndexPath({0, 0})->isSelected()) << "one row at a time";
    // An animated clear fades the highlight out.
    t.table.deselectRowAtIndexPath({1, 0}, true);
    EXPECT_FALSE(t.table.indexPathForSelectedRow().has_value());
    EXPECT_FALSE(c->isSelected());
    // The selection is gone at once while the highlight still shows; qWaitFor runs the event loop
    // so that the fade can advance, for at most 2000 ms.
    EXPECT_TRUE(c->isHighlightShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c->isHighlightShown(); }, 2000));
  }
}

TEST(TableViewTest, RowsWithoutSelectionStyleNeverHighlight) {
  ShownTable t(std::vector<QStringList>{{"A"}});
  TableViewCell* c = t.table.cellForRowAtIndexPath({0, 0});
  c->setSelectionStyle(TableViewCell::SelectionStyle::None);
  QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(t.rows.taps.size(), 1u) << "the table still reports the tap";
  // The style takes away the highlight and the keyboard focus, not the selection itself.
  EXPECT_TRUE(c->isSelected());
  EXPECT_FALSE(c->isHighlightShown());
  EXPECT_EQ(c->focusPolicy(), Qt::NoFocus);
}

TEST(TableViewTest, AScreenReaderReadsTheRowByItsLabelAndCheckmark) {
  ShownTable t(std::vector<QStringList>{{"Pink"}});
  TableViewCell* c = t.table.cellForRowAtIndexPath({0, 0});
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(c);
  EXPECT_EQ(a11y->role(), QAccessible::ListItem);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Pink");
  EXPECT_FALSE(a11y->state().checked);
  // The same interface object is asked before and after each change, so it has to read the cell's
  // present state and not a copy taken earlier.
  c->setAccessoryType(TableViewCell::AccessoryType::Checkmark);
  EXPECT_TRUE(a11y->state().checked);
  c->textLabel()->setText(QStringLiteral("Purple"));
  EXPECT_EQ(a11y->text(QAccessible::Name), "Purple");
}

}  // namespace
}  // namespace tavimo
