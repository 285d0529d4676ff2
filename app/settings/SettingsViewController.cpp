#include "SettingsViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <array>
#include <cmath>

#include "app/settings/ColorPickerViewController.h"
#include "app/settings/UITableViewSliderCell.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/Slider.h"
#include "platform/qt/Switch.h"
#include "ui_SettingsViewController.h"

namespace tavimo {
namespace {

const QString kPixels = QStringLiteral("Pixels");
const QString kOutline = QStringLiteral("Outline");
const QString kColors = QStringLiteral("Colors");
const QString kForegroundColor = QStringLiteral("Foreground Color");
const QString kBackgroundColor = QStringLiteral("Background Color");
const QString kCellIdentifier = QStringLiteral("SettingsCell");

// The section titles are also the keys of their rows in settingsCells.
QString sectionTitle(int section) {
  const std::array<const QString*, 3> titles{&kPixels, &kOutline, &kColors};
  return section >= 0 && section < static_cast<int>(titles.size()) ? *titles[static_cast<size_t>(section)] : QString();
}

// A slider's value as its integer key stores it. The slider's limits keep it well inside
// the 32-bit range.
int32_t truncated(const Slider* slider) { return static_cast<int32_t>(std::trunc(slider->value())); }

constexpr auto kPortrait = static_cast<InterfaceOrientation>(1);

}  // namespace

SettingsViewController::SettingsViewController(QWidget* parent)
    : ViewController(parent), ui_(std::make_unique<Ui::SettingsViewController>()) {
  ui_->setupUi(this);
  tableView_ = ui_->tableView;
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
}

SettingsViewController::~SettingsViewController() = default;

bool SettingsViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
  return orientation == kPortrait;
}

void SettingsViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setTitle(QStringLiteral("Settings"));
  setContentSizeForViewInPopover(QSize(320, 600));
  // A tablet's popover closes by a click outside it; a full-screen presentation has no
  // outside, so it keeps its "Done" on a tablet too.
  if (Device::currentDevice().userInterfaceIdiom() != UserInterfaceIdiom::Pad || settingsDelegate_ != nullptr) {
    auto* done = new BarButtonItem(
        QStringLiteral("Done"), BarButtonItem::Style::Plain, [this](BarButtonItem* /*sender*/) { settingsViewDone(); },
        this);
    setLeftBarButtonItem(done);
  }

  QList<TableViewCell*> pixels;
  pixels << makeSliderCell(QStringLiteral("Pixel Size"), 3.0f, 25.0f, "Pixel_PixelSize",
                           &SettingsViewController::pixel_PixelSizeAction);
  auto* grid = new TableViewCell(TableViewCell::CellStyle::Value1, kCellIdentifier, this);
  grid->setSelectionStyle(TableViewCell::SelectionStyle::None);
  grid->setAccessoryType(TableViewCell::AccessoryType::None);
  auto* gridSwitch = new Switch(QRect(200, 10, 0, 0), grid);
  gridSwitch->setOn(UserDefaults::standardUserDefaults().boolForKey("Pixel_EnableGrid"));
  gridSwitch->setTag(1);
  gridSwitch->setAccessibleName(QStringLiteral("Grid"));
  connect(gridSwitch, &Switch::valueChanged, this, [this, gridSwitch] { toggelPixelGrid(gridSwitch); });
  grid->textLabel()->setText(QStringLiteral("Grid"));
  pixels << grid;

  QList<TableViewCell*> outline;
  outline << makeColorCell(kForegroundColor) << makeColorCell(kBackgroundColor)
          << makeSliderCell(QStringLiteral("Threshold"), 25.0f, 200.0f, "Sobel_Threshold",
                            &SettingsViewController::sobel_ThresholdAction);

  QList<TableViewCell*> colors;
  colors << makeSliderCell(QStringLiteral("Red"), -255.0f, 255.0f, "Color_Red",
                           &SettingsViewController::color_RedAction)
         << makeSliderCell(QStringLiteral("Green"), -255.0f, 255.0f, "Color_Green",
                           &SettingsViewController::color_GreenAction)
         << makeSliderCell(QStringLiteral("Blue"), -255.0f, 255.0f, "Color_Blue",
                           &SettingsViewController::color_BlueAction);

  QMap<QString, QList<TableViewCell*>> cells;
  cells.insert(kPixels, pixels);
  cells.insert(kOutline, outline);
  cells.insert(kColors, colors);
  settingsCells_ = cells;
  if (tableView_->isVisible()) tableView_->reloadData();
}

UITableViewSliderCell* SettingsViewController::makeSliderCell(const QString& label, float minimum, float maximum,
                                                              const char* key, SliderAction action) {
  auto* cell = new UITableViewSliderCell(QRect(), kCellIdentifier, this);
  Slider* slider = cell->slider();
  // Minimum, maximum, then value: the value is clamped against the limits in force, so a
  // stored value beyond the range shows at the nearer end (and stays stored as it is).
  slider->setMinimumValue(minimum);
  slider->setMaximumValue(maximum);
  slider->setValue(static_cast<float>(UserDefaults::standardUserDefaults().integerForKey(key)));
  connect(slider, &Slider::valueChanged, this, [this, slider, action] { (this->*action)(slider); });
  cell->textLabel()->setText(label);
  slider->setAccessibleName(label);
  return cell;
}

TableViewCell* SettingsViewController::makeColorCell(const QString& label) {
  auto* cell = new TableViewCell(TableViewCell::CellStyle::Value1, kCellIdentifier, this);
  cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
  cell->textLabel()->setText(label);
  return cell;
}

void SettingsViewController::viewWillAppear() {
  ViewController::viewWillAppear();
  // The colour rows name the stored colour, which the colour list may just have changed.
  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  for (TableViewCell* cell : settingsCells_.value(kOutline)) {
    const QString label = cell->textLabel()->text();
    const char* key = label == kForegroundColor   ? "Sobel_ForegroundColor"
                      : label == kBackgroundColor ? "Sobel_BackgroundColor"
                                                  : nullptr;
    if (key != nullptr)
      cell->detailTextLabel()->setText(QString::fromStdString(defaults.stringForKey(key).value_or("")));
  }
}

int SettingsViewController::numberOfSectionsInTableView(TableView* /*tableView*/) { return 3; }

QString SettingsViewController::titleForHeaderInSection(TableView* /*tableView*/, int section) {
  return sectionTitle(section);
}

int SettingsViewController::numberOfRowsInSection(TableView* /*tableView*/, int section) {
  return static_cast<int>(settingsCells_.value(sectionTitle(section)).size());
}

TableViewCell* SettingsViewController::cellForRowAtIndexPath(TableView* /*tableView*/, const IndexPath& indexPath) {
  return settingsCells_.value(sectionTitle(indexPath.section)).value(indexPath.row, nullptr);
}

void SettingsViewController::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
  if (const std::optional<IndexPath> selected = tableView->indexPathForSelectedRow()) {
    tableView->deselectRowAtIndexPath(*selected, true);
  }
  const TableViewCell* cell = tableView->cellForRowAtIndexPath(indexPath);
  const QString label = cell != nullptr ? cell->textLabel()->text() : QString();
  if (label == kForegroundColor) {
    openColorList(kForegroundColor, "Sobel_ForegroundColor", "Sobel_ForegroundColorValue");
  } else if (label == kBackgroundColor) {
    openColorList(kBackgroundColor, "Sobel_BackgroundColor", "Sobel_BackgroundColorValue");
  }
}

void SettingsViewController::openColorList(const QString& title, const std::string& nameKey,
                                           const std::string& valueKey) {
  NavigationController* navigation = navigationController();
  if (navigation == nullptr) return;
  auto* list = new ColorPickerViewController;
  list->setTitle(title);
  list->setDefaultColorKey(nameKey);
  list->setDefaultColorValueKey(valueKey);
  navigation->pushViewController(list, true);
}

void SettingsViewController::pixel_PixelSizeAction(Slider* sender) {
  UserDefaults::standardUserDefaults().setInteger(truncated(sender), "Pixel_PixelSize");
}

void SettingsViewController::toggelPixelGrid(Switch* sender) {
  UserDefaults::standardUserDefaults().setBool(sender->isOn(), "Pixel_EnableGrid");
}

void SettingsViewController::sobel_ThresholdAction(Slider* sender) {
  UserDefaults::standardUserDefaults().setInteger(truncated(sender), "Sobel_Threshold");
}

void SettingsViewController::color_RedAction(Slider* sender) {
  UserDefaults::standardUserDefaults().setInteger(truncated(sender), "Color_Red");
}

void SettingsViewController::color_GreenAction(Slider* sender) {
  UserDefaults::standardUserDefaults().setInteger(truncated(sender), "Color_Green");
}

void SettingsViewController::color_BlueAction(Slider* sender) {
  UserDefaults::standardUserDefaults().setInteger(truncated(sender), "Color_Blue");
}

void SettingsViewController::moire_DegreeAction(Slider* sender) {
  // Adding zero turns the -0 of a small negative value into 0.
  UserDefaults::standardUserDefaults().setFloat(std::trunc(sender->value()) + 0.0f, "Moire_Degree");
}

QWidget* SettingsViewController::initialFocusWidget() {
  QWidget* first = tableView_->firstFocusableWidget();
  return first != nullptr ? first : this;
}

bool SettingsViewController::isRootOfStack() const {
  const NavigationController* navigation = navigationController();
  return navigation == nullptr || navigation->viewControllers().value(0) == this;
}

void SettingsViewController::settingsViewDone() {
  if (settingsDelegate_ != nullptr && isRootOfStack()) {
    settingsDelegate_->settingsViewControllerDidFinish();
    return;
  }
  if (Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad) return;
  if (NavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void SettingsViewController::keyPressEvent(QKeyEvent* event) {
  // Escape closes a full-screen presentation as "Done" does; elsewhere it goes on to the
  // stack (which pops the screen) or the popover (which closes).
  if (event->key() == Qt::Key_Escape && settingsDelegate_ != nullptr && isRootOfStack()) {
    event->accept();
    settingsViewDone();
    return;
  }
  ViewController::keyPressEvent(event);
}

}  // namespace tavimo
