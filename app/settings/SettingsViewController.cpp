/*
 * Turns the effects' declared settings into table rows and ties each control to its preference
 * key. viewDidLoad builds the cells and files them in settingsCells_ under their section's title,
 * by which the data source methods look them up. Slider and switch changes go straight to the
 * standard UserDefaults, sliders through storeSliderValue. A tap on a colour row finds its setting
 * again by label and pushes the colour list; viewWillAppear refreshes the colour names on return.
 * settingsViewDone ends the screen through the delegate or the navigation stack.
 */
#include "SettingsViewController.h"

#include <QKeyEvent>
#include <QLabel>
#include <cmath>
#include <string_view>
#include <vector>

#include "app/effects/Effects.h"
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

const QString kCellIdentifier = QStringLiteral("SettingsCell");

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The sections and their rows, as the effects declare them.
const std::vector<SettingsSection>& sections() {
  static const std::vector<SettingsSection> all = settingsSections();
  return all;
}

// The section titles are also the keys of their rows in settingsCells.
QString sectionTitle(int section) {
  return section >= 0 && static_cast<size_t>(section) < sections().size()
             ? text(sections()[static_cast<size_t>(section)].title)
             : QString();
}

// The colour row with this label, if there is one: rows are told apart by their label text.
const EffectSetting* colourRowLabelled(const QString& label) {
  for (const SettingsSection& section : sections()) {
    for (const EffectSetting* row : section.rows) {
      // Only colour rows count, so a slider or switch with the same label never matches. Of two
      // colour rows with one label the first wins, so their labels must differ for each to open
      // its own list.
      if (row->control == SettingControl::ColourList && text(row->label) == label) return row;
    }
  }
  return nullptr;
}

// A slider's value as its key stores it: truncated toward zero, a whole number, for a float
// key too (adding zero turns the -0 of a small negative value into 0). The slider's limits
// keep an integer well inside the 32-bit range.
void storeSliderValue(const Slider* slider, std::string_view key, SettingKind kind) {
  // 12.9 is stored as 12 and -3.7 as -3; -0.4 gives -0, which the float branch turns into 0 and
  // the integer cast drops by itself.
  const float whole = std::trunc(slider->value());
  if (kind == SettingKind::Float) {
    UserDefaults::standardUserDefaults().setFloat(whole + 0.0f, key);
  } else {
    UserDefaults::standardUserDefaults().setInteger(static_cast<int32_t>(whole), key);
  }
}

constexpr auto kPortrait = static_cast<InterfaceOrientation>(1);

}  // namespace

SettingsViewController::SettingsViewController(QWidget* parent)
    : ViewController(parent), ui_(std::make_unique<Ui::SettingsViewController>()) {
  // setupUi creates the table, so it has to run before tableView_ is taken. Until viewDidLoad
  // fills settingsCells_, each section answers with zero rows.
  ui_->setupUi(this);
  tableView_ = ui_->tableView;
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
}

// Defined here, where the generated Ui class is complete, as unique_ptr needs that to delete it;
// the header only declares the class.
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
    // The delegate is looked at while the view loads, so on a tablet it must be set before that
    // for the button to appear.
    auto* done = new BarButtonItem(
        QStringLiteral("Done"), BarButtonItem::Style::Plain, [this](BarButtonItem* /*sender*/) { settingsViewDone(); },
        this);
    setLeftBarButtonItem(done);
  }

  QMap<QString, QList<TableViewCell*>> cells;
  for (const SettingsSection& section : sections()) {
    QList<TableViewCell*> rows;
    for (const EffectSetting* row : section.rows) {
      switch (row->control) {
        case SettingControl::Slider:
          rows << makeSliderCell(*row);
          break;
        case SettingControl::Switch:
          rows << makeSwitchCell(*row);
          break;
        case SettingControl::ColourList:
          rows << makeColorCell(text(row->label));
          break;
        // No cell is made, so row indexes count only the settings that have a control, not all the
        // declared ones.
        case SettingControl::None:
          break;
      }
    }
    // insert replaces an earlier list under the same title, so section titles have to be distinct.
    cells.insert(text(section.title), rows);
  }
  settingsCells_ = cells;
  if (tableView_->isVisible()) tableView_->reloadData();
}

UITableViewSliderCell* SettingsViewController::makeSliderCell(const EffectSetting& setting) {
  auto* cell = new UITableViewSliderCell(QRect(), kCellIdentifier, this);
  Slider* slider = cell->slider();
  // Minimum, maximum, then value: the value is clamped against the limits in force, so a
  // stored value beyond the range shows at the nearer end (and stays stored as it is).
  slider->setMinimumValue(setting.minimum);
  slider->setMaximumValue(setting.maximum);
  slider->setValue(static_cast<float>(UserDefaults::standardUserDefaults().integerForKey(setting.key)));
  // Connected after setValue, so that filling in the slider does not store the clamped value. With
  // limits of 0 and 100, say, a stored 150 shows as 100 and remains 150 until the slider is moved.
  // `setting` is captured by reference and has to outlive the cell.
  connect(slider, &Slider::valueChanged, this,
          [slider, &setting] { storeSliderValue(slider, setting.key, setting.kind); });
  const QString label = text(setting.label);
  cell->textLabel()->setText(label);
  slider->setAccessibleName(label);
  return cell;
}

TableViewCell* SettingsViewController::makeSwitchCell(const EffectSetting& setting) {
  auto* cell = new TableViewCell(TableViewCell::CellStyle::Value1, kCellIdentifier, this);
  cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
  cell->setAccessoryType(TableViewCell::AccessoryType::None);
  auto* control = new Switch(QRect(200, 10, 0, 0), cell);
  // Set before the connection below, so showing the stored state writes nothing.
  control->setOn(UserDefaults::standardUserDefaults().boolForKey(setting.key));
  control->setTag(1);
  const QString label = text(setting.label);
  control->setAccessibleName(label);
  connect(control, &Switch::valueChanged, this,
          [control, &setting] { UserDefaults::standardUserDefaults().setBool(control->isOn(), setting.key); });
  cell->textLabel()->setText(label);
  return cell;
}

// The detail text is not set here; viewWillAppear fills it in, both on first showing and after a
// return from the colour list.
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
  for (const QList<TableViewCell*>& rows : settingsCells_) {
    for (TableViewCell* cell : rows) {
      if (const EffectSetting* colour = colourRowLabelled(cell->textLabel()->text())) {
        cell->detailTextLabel()->setText(QString::fromStdString(defaults.stringForKey(colour->key).value_or("")));
      }
    }
  }
}

int SettingsViewController::numberOfSectionsInTableView(TableView* /*tableView*/) {
  return static_cast<int>(sections().size());
}

QString SettingsViewController::titleForHeaderInSection(TableView* /*tableView*/, int section) {
  return sectionTitle(section);
}

int SettingsViewController::numberOfRowsInSection(TableView* /*tableView*/, int section) {
  return static_cast<int>(settingsCells_.value(sectionTitle(section)).size());
}

TableViewCell* SettingsViewController::cellForRowAtIndexPath(TableView* /*tableView*/, const IndexPath& indexPath) {
  // Both lookups have a fallback: an unknown title gives an empty list, and a row outside the list
  // gives null.
  return settingsCells_.value(sectionTitle(indexPath.section)).value(indexPath.row, nullptr);
}

void SettingsViewController::didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) {
  if (const std::optional<IndexPath> selected = tableView->indexPathForSelectedRow()) {
    tableView->deselectRowAtIndexPath(*selected, true);
  }
  const TableViewCell* cell = tableView->cellForRowAtIndexPath(indexPath);
  const QString label = cell != nullptr ? cell->textLabel()->text() : QString();
  if (const EffectSetting* colour = colourRowLabelled(label)) {
    openColorList(label, std::string(colour->key), std::string(colour->pairedKey));
  }
}

void SettingsViewController::openColorList(const QString& title, const std::string& nameKey,
                                           const std::string& valueKey) {
  NavigationController* navigation = navigationController();
  // Checked before the list is created, since the list has no parent and without a stack nothing
  // would take it over.
  if (navigation == nullptr) return;
  auto* list = new ColorPickerViewController;
  list->setTitle(title);
  list->setDefaultColorKey(nameKey);
  list->setDefaultColorValueKey(valueKey);
  navigation->pushViewController(list, true);
}

void SettingsViewController::pixel_PixelSizeAction(Slider* sender) {
  storeSliderValue(sender, PixelateProcessor::kPixelSizeKey, SettingKind::Integer);
}

void SettingsViewController::toggelPixelGrid(Switch* sender) {
  UserDefaults::standardUserDefaults().setBool(sender->isOn(), PixelateProcessor::kEnableGridKey);
}

void SettingsViewController::sobel_ThresholdAction(Slider* sender) {
  storeSliderValue(sender, SobelProcessor::kThresholdKey, SettingKind::Integer);
}

void SettingsViewController::color_RedAction(Slider* sender) {
  storeSliderValue(sender, ColorAdditionProcessor::kRedKey, SettingKind::Integer);
}

void SettingsViewController::color_GreenAction(Slider* sender) {
  storeSliderValue(sender, ColorAdditionProcessor::kGreenKey, SettingKind::Integer);
}

void SettingsViewController::color_BlueAction(Slider* sender) {
  storeSliderValue(sender, ColorAdditionProcessor::kBlueKey, SettingKind::Integer);
}

// The Float kind selects setFloat, so 45.8 is kept as the float 45 rather than under an integer.
void SettingsViewController::moire_DegreeAction(Slider* sender) {
  storeSliderValue(sender, MoireProcessor::kDegreeKey, SettingKind::Float);
}

// The screen itself takes the focus when the table has no focusable control, so the result is
// never null.
QWidget* SettingsViewController::initialFocusWidget() {
  QWidget* first = tableView_->firstFocusableWidget();
  return first != nullptr ? first : this;
}

// Without a stack the screen counts as a root. In an empty stack value(0) gives null, so the
// answer is false.
bool SettingsViewController::isRootOfStack() const {
  const NavigationController* navigation = navigationController();
  return navigation == nullptr || navigation->viewControllers().value(0) == this;
}

// The delegate comes before the tablet test, so that a full-screen presentation can be finished on
// a tablet too. A screen pushed above another is not the root, so even with a delegate it is
// popped on a phone. The early return leaves the screen alone once the delegate may have dismissed
// it.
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
    // The condition matches the first one in settingsViewDone, so this call reaches the delegate.
    // The event is accepted beforehand and nothing is touched afterwards, as the delegate may
    // dismiss the screen.
    event->accept();
    settingsViewDone();
    return;
  }
  ViewController::keyPressEvent(event);
}

}  // namespace tavimo
