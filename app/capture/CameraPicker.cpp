/*
 * Builds the camera table from the live device list and turns a tap into a stored preference.
 * Building a cell records that row's camera ID in shownIDs_, and the tap handler looks the row up
 * there instead of in a fresh list. It then reloads the table, which moves the checkmark.
 */
#include "CameraPicker.h"

#include <QLabel>

#include "app/capture/CameraChoice.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

const QString kCellIdentifier = QStringLiteral("Cell");
constexpr auto kPortrait = static_cast<InterfaceOrientation>(1);

}  // namespace

CameraPicker::CameraPicker(TableView::Style style, QWidget* parent) : TableViewController(style, parent) {}

void CameraPicker::viewDidLoad() {
  TableViewController::viewDidLoad();
  setTitle(QStringLiteral("Camera Selection"));
  tableView()->setAccessibleName(title());
}

bool CameraPicker::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
  return orientation == kPortrait;
}

int CameraPicker::numberOfSectionsInTableView(TableView* /*tableView*/) { return 1; }

int CameraPicker::numberOfRowsInSection(TableView* /*tableView*/, int /*section*/) {
  return static_cast<int>(CaptureDevice::devicesWithMediaType(MediaType::Video).size());
}

TableViewCell* CameraPicker::cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
  TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (cell == nullptr) cell = new TableViewCell(TableViewCell::CellStyle::Default, kCellIdentifier);
  const auto devices = CaptureDevice::devicesWithMediaType(MediaType::Video);
  const auto row = static_cast<size_t>(indexPath.row);
  // The list may have shrunk since the rows were counted: with 3 counted and 2 left, row 2 lands
  // here. A reused cell still carries its old text and checkmark, so both are reset.
  if (row >= devices.size()) {
    cell->textLabel()->clear();
    cell->setAccessoryType(TableViewCell::AccessoryType::None);
    return cell;
  }
  const auto& device = devices[row];
  cell->textLabel()->setText(QString::fromStdString(device->localizedName()));
  const std::optional<std::string> selected = selectedCameraID();
  // An empty optional equals no ID, so without a selected camera no row is marked.
  cell->setAccessoryType(selected == device->uniqueID() ? TableViewCell::AccessoryType::Checkmark
                                                        : TableViewCell::AccessoryType::None);
  // Grows only, so rows may be built in any order.
  if (shownIDs_.size() <= row) shownIDs_.resize(row + 1);
  shownIDs_[row] = device->uniqueID();
  return cell;
}

void CameraPicker::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
  if (const std::optional<IndexPath> selected = tableView->indexPathForSelectedRow()) {
    tableView->deselectRowAtIndexPath(*selected, true);
  }
  const auto row = static_cast<size_t>(indexPath.row);
  // A row without a recorded ID, or whose camera is gone, leaves the preference unchanged.
  if (row < shownIDs_.size() && CaptureDevice::deviceWithUniqueID(shownIDs_[row])) {
    UserDefaults::standardUserDefaults().setValue(shownIDs_[row], "cameraID");
  }
  // Cleared before the reload, not after, which could wipe IDs just recorded.
  shownIDs_.clear();
  tableView->reloadData();
}

}  // namespace tavimo
