/*
 * Fills a one-section table with named colours and stores the one tapped. Names and packed values
 * sit in two lists matched by index, filled in viewDidLoad(). The stored name decides which row is
 * checked when cellForRowAtIndexPath() builds it; a tap moves the checkmark directly between
 * cells, without a reload. The opener must set both keys before the table asks for rows, since
 * they are read there and written on a tap.
 */
#include "ColorPickerViewController.h"

#include <QLabel>
#include <QPainter>

#include "platform/core/UserDefaults.h"
#include "ui_ColorPickerViewController.h"

namespace tavimo {
namespace {

const QString kCellIdentifier = QStringLiteral("Cell");

// A small rounded square of the colour, outlined so that white shows on a white row.
QPixmap swatch(int32_t packed, qreal devicePixelRatio) {
  constexpr int kSide = 20;
  // At a ratio of 2 the pixmap has 40 by 40 pixels but is still drawn in units of 20 by 20.
  QPixmap pixmap(QSize(kSide, kSide) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 0, 60), 1.0));
  p.setBrush(QColor::fromRgb(static_cast<QRgb>(packed) | 0xff000000u));
  // The inset of half a unit keeps the outline, 1 wide and centred on its path, within 0 to 20 on
  // both axes.
  p.drawRoundedRect(QRectF(0.5, 0.5, kSide - 1.0, kSide - 1.0), 5.0, 5.0);
  return pixmap;
}

}  // namespace

ColorPickerViewController::ColorPickerViewController(QWidget* parent)
    : TableViewController(parent), ui_(std::make_unique<Ui::ColorPickerViewController>()) {
  // setupUi() creates the table view, so it must run before the table is handed on.
  ui_->setupUi(this);
  setTableView(ui_->tableView);
}

// Defined here, where the Ui class is complete, as the unique_ptr needs that to delete it.
ColorPickerViewController::~ColorPickerViewController() = default;

void ColorPickerViewController::viewDidLoad() {
  TableViewController::viewDidLoad();
  setContentSizeForViewInPopover(QSize(320, 600));
  // Both lists must keep the same length and order: "Pink" at index 5 belongs to 0xF7B3DA.
  colorArray = {QStringLiteral("White"), QStringLiteral("Black"), QStringLiteral("Red"),    QStringLiteral("Green"),
                QStringLiteral("Blue"),  QStringLiteral("Pink"),  QStringLiteral("Yellow"), QStringLiteral("Purple")};
  colorValueArray = {0xFFFFFF, 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xF7B3DA, 0xEEEE00, 0xFF00CC};
  tableView()->setAccessibleName(title());
  // Before this point the lists are empty and the table has no rows, so a table already showing
  // must ask again.
  if (tableView()->isVisible()) tableView()->reloadData();
}

int ColorPickerViewController::numberOfSectionsInTableView(TableView* /*tableView*/) { return 1; }

int ColorPickerViewController::numberOfRowsInSection(TableView* /*tableView*/, int /*section*/) {
  return static_cast<int>(colorArray.size());
}

TableViewCell* ColorPickerViewController::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
  TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (cell == nullptr) cell = new TableViewCell(TableViewCell::CellStyle::Default, kCellIdentifier);
  const QString& name = colorArray.at(indexPath.row);
  cell->textLabel()->setText(name);
  cell->setImage(swatch(colorValueArray.at(indexPath.row), devicePixelRatioF()));
  const std::optional<std::string> stored = UserDefaults::standardUserDefaults().stringForKey(defaultColorKey_);
  if (stored && QString::fromStdString(*stored) == name) {
    cell->setAccessoryType(TableViewCell::AccessoryType::Checkmark);
    checkedCell = cell;
  } else {
    // A reused cell may still carry the checkmark of its former row, so it has to be cleared
    // explicitly.
    cell->setAccessoryType(TableViewCell::AccessoryType::None);
  }
  return cell;
}

void ColorPickerViewController::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
  if (const std::optional<IndexPath> selected = tableView->indexPathForSelectedRow()) {
    tableView->deselectRowAtIndexPath(*selected, true);
  }
  if (indexPath.row < 0 || indexPath.row >= colorArray.size()) return;
  // The old checkmark goes first, so tapping the checked row turns it off and on again and leaves
  // it checked.
  if (checkedCell) checkedCell->setAccessoryType(TableViewCell::AccessoryType::None);
  checkedCell = tableView->cellForRowAtIndexPath(indexPath);
  // Without a cell for the row nothing is marked now, but the choice is still stored below, and a
  // cell built later takes its checkmark from that.
  if (checkedCell) checkedCell->setAccessoryType(TableViewCell::AccessoryType::Checkmark);
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setValue(colorArray.at(indexPath.row).toStdString(), defaultColorKey_);
  defaults.setObject(Number{colorValueArray.at(indexPath.row)}, defaultColorValueKey_);
}

}  // namespace tavimo
