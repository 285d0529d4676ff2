/*
 * Builds a scrolling list of headers and rows from a data source and lays it out. reloadData()
 * asks for sections and cells in order and records them in sections_, which the lookups by index
 * path or by cell then read; layoutRows() stacks them on content_ and runs again when the table is
 * resized. A cell's tap comes back through cellTapped(), which selects the row before it tells the
 * delegate. Cells and headers are held by guarded pointers, so one deleted elsewhere reads as
 * null.
 */
#include "TableView.h"

#include <QLabel>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>

namespace tavimo {
namespace {

const QColor kGroupedGround(0xef, 0xef, 0xf4);
const QColor kHeaderText(0x6d, 0x6d, 0x72);

// Grouped cards keep a margin to the table's sides. Up to a phone's width the cards grow to
// about 420 points, the margin taking the rest; a wider table (a tablet's page) keeps a
// margin of a sixteenth of its width, as a tablet's lists do, so its cards span the page
// instead of standing in it as a narrow column.
int groupedInset(int width) {
  constexpr int kMinimum = 12;
  constexpr int kPhoneCard = 420;
  // A width of 390 gives the minimum of 12, as the first term is negative; 460 gives 20 and a card
  // of 420; 800 gives 50 and a card of 700. The two terms meet at 480, where both are 30.
  return std::max(kMinimum, std::min((width - kPhoneCard) / 2, width / 16));
}

constexpr int kGroupedHeaderHeight = 46;
constexpr int kGroupedTopSpacing = 24;
constexpr int kGroupedSectionSpacing = 10;
constexpr int kPlainHeaderHeight = 26;

}  // namespace

TableView::TableView(QWidget* parent) : TableView(Style::Plain, parent) {}

TableView::TableView(Style style, QWidget* parent) : QScrollArea(parent), style_(style), content_(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // layoutRows() sizes the content itself, so the scroll area must not stretch it to the viewport.
  setWidgetResizable(false);
  // Tab goes from row to row and control to control, not to the scrolling frame.
  setFocusPolicy(Qt::NoFocus);
  content_->setAutoFillBackground(true);
  setWidget(content_);
  applyStyle();
}

void TableView::setGrouped(bool grouped) {
  style_ = grouped ? Style::Grouped : Style::Plain;
  applyStyle();
  layoutRows();
}

void TableView::applyStyle() {
  QPalette ground = palette();
  ground.setColor(QPalette::Window, isGrouped() ? kGroupedGround : QColor(Qt::white));
  setPalette(ground);
  viewport()->setPalette(ground);
  viewport()->setAutoFillBackground(true);
  content_->setPalette(ground);
}

void TableView::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // A reloadData() made before the first show counts as the load, so the data source is not asked
  // twice.
  if (!loaded_) reloadData();
}

void TableView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  layoutRows();
}

void TableView::reloadData() {
  loaded_ = true;
  selected_.reset();
  // An old cell that the data source deletes during the load turns null here and is skipped in the
  // last step.
  QList<QPointer<TableViewCell>> previous;
  for (Section& section : sections_) {
    delete section.header.data();
    for (const QPointer<TableViewCell>& cell : section.rows) {
      if (!cell) continue;
      previous.push_back(cell);
      // Press and selection are cleared at once, without a fade, so a cell that is used again does
      // not bring the old row's highlight with it.
      cell->pressed_ = false;
      cell->setSelected(false, false);
      // The contains() test keeps a cell from waiting in the pool twice, where it could be handed
      // out for two rows.
      if (!cell->reuseIdentifier().isEmpty() && !reusePool_.contains(cell)) reusePool_.push_back(cell);
    }
  }
  sections_.clear();

  const int sectionCount = dataSource_ != nullptr ? dataSource_->numberOfSectionsInTableView(this) : 0;
  for (int s = 0; s < sectionCount; ++s) {
    Section section;
    section.title = dataSource_->titleForHeaderInSection(this, s);
    if (!section.title.isEmpty()) {
      auto* header = new QLabel(section.title, content_);
      header->setTextFormat(Qt::PlainText);
      QFont f = header->font();
      if (isGrouped()) {
        // The capitals are only drawn; the label's text stays as the data source gave it.
        f.setCapitalization(QFont::AllUppercase);
        f.setPointSizeF(f.pointSizeF() * 0.92);
      } else {
        f.setBold(true);
      }
      header->setFont(f);
      QPalette text = header->palette();
      text.setColor(QPalette::WindowText, kHeaderText);
      header->setPalette(text);
      if (!isGrouped()) {
        header->setAutoFillBackground(true);
        text.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf6));
        header->setPalette(text);
        header->setIndent(TableViewCell::kTextInset);
      }
      header->show();
      section.header = header;
    }
    // The section goes in before its rows are asked for. A data source that looks into the table
    // meanwhile finds the rows loaded so far and nothing of the old ones.
    sections_.push_back(section);
    const int rows = dataSource_->numberOfRowsInSection(this, s);
    for (int r = 0; r < rows; ++r) {
      TableViewCell* cell = dataSource_->cellForRowAtIndexPath(this, IndexPath{s, r});
      // A row the data source could not give still takes its place, empty.
      if (cell == nullptr) cell = new TableViewCell(TableViewCell::CellStyle::Default, QString(), content_);
      // Covers a data source that returns an old cell without dequeuing it: left in the pool, the
      // cell could be given out again for another row.
      reusePool_.removeAll(cell);
      if (cell->parentWidget() != content_) cell->setParent(content_);
      cell->setTableView(this);
      // Needed after setParent(), which hides a widget, and for a pooled cell that an earlier load
      // hid.
      cell->show();
      sections_.back().rows.push_back(cell);
    }
  }
  // Old cells are hidden only now, when it is known which of them are in use again. Hiding them
  // all beforehand would take the keyboard focus from a row that stays.
  for (const QPointer<TableViewCell>& cell : previous) {
    if (cell && !indexPathForCell(cell)) cell->hide();
  }
  reusePool_.removeAll(nullptr);
  layoutRows();
}

TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier) {
  reusePool_.removeAll(nullptr);
  for (qsizetype i = 0; i < reusePool_.size(); ++i) {
    // The search runs from the front, so cells with the same identifier come back in the order
    // they were pooled. Deleted cells were dropped above, so the entries can be followed.
    if (reusePool_[i]->reuseIdentifier() == identifier) return reusePool_.takeAt(i).data();
  }
  return nullptr;
}

int TableView::numberOfRowsInSection(int section) const {
  if (section < 0 || section >= sections_.size()) return 0;
  return static_cast<int>(sections_[section].rows.size());
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
  if (indexPath.section < 0 || indexPath.section >= sections_.size()) return nullptr;
  const auto& rows = sections_[indexPath.section].rows;
  if (indexPath.row < 0 || indexPath.row >= rows.size()) return nullptr;
  // Null too when the cell was deleted after the load: its place in the list remains, so the rows
  // after it keep their numbers.
  return rows[indexPath.row].data();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  if (cell == nullptr) return std::nullopt;
  for (int s = 0; s < sections_.size(); ++s) {
    const auto& rows = sections_[s].rows;
    for (int r = 0; r < rows.size(); ++r) {
      if (rows[r] == cell) return IndexPath{s, r};
    }
  }
  return std::nullopt;
}

QWidget* TableView::firstFocusableWidget() const {
  for (const Section& section : sections_) {
    for (const QPointer<TableViewCell>& cell : section.rows) {
      // isVisibleTo() asks whether the cell would show if content_ did, so the answer holds before
      // the table is on screen.
      if (!cell || !cell->isVisibleTo(content_)) continue;
      if ((cell->focusPolicy() & Qt::TabFocus) != 0) return cell.data();
      for (QWidget* child : cell->findChildren<QWidget*>()) {
        if ((child->focusPolicy() & Qt::TabFocus) != 0 && child->isVisibleTo(cell) && child->isEnabled()) return child;
      }
    }
  }
  return nullptr;
}

QWidget* TableView::initialFocusWidget() const {
  for (const Section& section : sections_) {
    for (const QPointer<TableViewCell>& cell : section.rows) {
      // A checked row that does not take Tab is passed over; with several checkmarks the first
      // such row that does wins.
      if (cell && cell->accessoryType() == TableViewCell::AccessoryType::Checkmark &&
          (cell->focusPolicy() & Qt::TabFocus) != 0) {
        return cell.data();
      }
    }
  }
  return firstFocusableWidget();
}

QLabel* TableView::headerLabelForSection(int section) const {
  if (section < 0 || section >= sections_.size()) return nullptr;
  return sections_[section].header.data();
}

void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
  TableViewCell* cell = cellForRowAtIndexPath(indexPath);
  // An index path without a cell leaves the present selection alone.
  if (cell == nullptr) return;
  if (selected_ && *selected_ != indexPath) {
    if (TableViewCell* old = cellForRowAtIndexPath(*selected_)) old->setSelected(false, false);
  }
  selected_ = indexPath;
  cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
  // Deselecting some other row clears that row's highlight but keeps selected_. An empty selected_
  // equals no index path.
  if (selected_ == indexPath) selected_.reset();
  if (TableViewCell* cell = cellForRowAtIndexPath(indexPath)) cell->setSelected(false, animated);
}

void TableView::cellTapped(TableViewCell* cell) {
  const std::optional<IndexPath> indexPath = indexPathForCell(cell);
  if (!indexPath) return;
  // The row is selected first, so a delegate that asks for the selected row, or deselects it at
  // once, finds it in place. The index path is a copy and outlasts a reload made by the delegate.
  selectRowAtIndexPath(*indexPath, false);
  if (delegate_ != nullptr) delegate_->didSelectRowAtIndexPath(this, *indexPath);
}

void TableView::layoutRows() {
  const int width = viewport()->width();
  const int inset = isGrouped() ? groupedInset(width) : 0;
  const int rowWidth = std::max(0, width - 2 * inset);
  const int rowHeight = TableViewCell::kRowHeight;
  int y = 0;
  for (int s = 0; s < sections_.size(); ++s) {
    Section& section = sections_[s];
    if (isGrouped()) {
      if (section.header) {
        const int h = section.header->sizeHint().height();
        y += kGroupedHeaderHeight;
        // The header's bottom edge sits 8 above the card. In a first section with h of 16 it runs
        // from 22 to 38, and the first row starts at 46.
        section.header->setGeometry(inset + TableViewCell::kTextInset, y - 8 - h,
                                    std::max(0, rowWidth - 2 * TableViewCell::kTextInset), h);
      } else {
        y += s == 0 ? kGroupedTopSpacing : kGroupedSectionSpacing;
      }
    } else if (section.header) {
      section.header->setGeometry(0, y, width, kPlainHeaderHeight);
      y += kPlainHeaderHeight;
    }
    const int count = static_cast<int>(section.rows.size());
    for (int r = 0; r < count; ++r) {
      TableViewCell* cell = section.rows[r].data();
      // A deleted cell takes no height, so the rows below it close up.
      if (cell == nullptr) continue;
      using Position = TableViewCell::GroupPosition;
      Position position = Position::Plain;
      if (isGrouped()) {
        position = count == 1       ? Position::Single
                   : r == 0         ? Position::Top
                   : r == count - 1 ? Position::Bottom
                                    : Position::Middle;
      }
      cell->setGroupPosition(position);
      cell->setGeometry(inset, y, rowWidth, rowHeight);
      y += rowHeight;
    }
  }
  if (isGrouped()) y += kGroupedTopSpacing;
  // At least the viewport's height, so the ground reaches the bottom under a short list. Where a
  // vertical scroll bar coming or going changes the viewport's width, resizeEvent() lays the rows
  // out again.
  content_->resize(width, std::max(y, viewport()->height()));
}

}  // namespace tavimo
