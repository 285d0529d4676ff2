#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "app/settings/SettingsViewControllerProtocol.h"
#include "platform/qt/TableView.h"
#include "platform/qt/ViewController.h"

class QKeyEvent;

namespace Ui {
class SettingsViewController;
}

namespace tavimo {

struct EffectSetting;

class Slider;
class Switch;
class UITableViewSliderCell;
enum class InterfaceOrientation : int32_t;

// The screen on which the user tunes the Pixels, Outline and Colors effects: a table of three
// sections whose sliders and switch write their preference key the moment they change (the
// effects read their keys on every frame, so a change shows in the next frame), and two rows
// that open the colour list. Nothing is held back: there is no save or cancel step.
//
// "Done" stands where the back button would. Pushed onto a stack it pops the screen; as the
// root of a stack of its own with a settings delegate (the full-screen presentation) it, or
// Escape, tells the delegate that the user has finished. In a tablet's popover there is no
// "Done": a click outside closes the popover.
class SettingsViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  // The screen from its interface file "SettingsViewController".
  explicit SettingsViewController(QWidget* parent = nullptr);
  ~SettingsViewController() override;

  // Not owned; set only by a full-screen presentation.
  SettingsViewControllerProtocol* settingsDelegate() const { return settingsDelegate_; }
  void setSettingsDelegate(SettingsViewControllerProtocol* delegate) { settingsDelegate_ = delegate; }

  // Every row of the screen under its section's title, built when the view loads.
  const QMap<QString, QList<TableViewCell*>>& settingsCells() const { return settingsCells_; }
  TableView* tableView() const { return tableView_; }

  // The table's data source and delegate. Rows are told apart by their label text.
  int numberOfSectionsInTableView(TableView* tableView) override;
  QString titleForHeaderInSection(TableView* tableView, int section) override;
  int numberOfRowsInSection(TableView* tableView, int section) override;
  TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  // The controls' actions; each writes one key and does nothing else. Sliders store their
  // value truncated toward zero.
  void pixel_PixelSizeAction(Slider* sender);
  void toggelPixelGrid(Switch* sender);
  void sobel_ThresholdAction(Slider* sender);
  void color_RedAction(Slider* sender);
  void color_GreenAction(Slider* sender);
  void color_BlueAction(Slider* sender);
  // No control of this screen is connected to it; it stores a whole number as a float.
  void moire_DegreeAction(Slider* sender);

  // "Done": the delegate is told when the screen is the root of its stack and has one; else
  // on a phone the screen is popped, and on a tablet nothing happens.
  void settingsViewDone();

  static bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);

  // The first control of the list.
  QWidget* initialFocusWidget() override;

 protected:
  void viewDidLoad() override;
  void viewWillAppear() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  UITableViewSliderCell* makeSliderCell(const EffectSetting& setting);
  TableViewCell* makeSwitchCell(const EffectSetting& setting);
  TableViewCell* makeColorCell(const QString& label);
  bool isRootOfStack() const;
  void openColorList(const QString& title, const std::string& nameKey, const std::string& valueKey);

  std::unique_ptr<Ui::SettingsViewController> ui_;
  TableView* tableView_ = nullptr;
  SettingsViewControllerProtocol* settingsDelegate_ = nullptr;
  QMap<QString, QList<TableViewCell*>> settingsCells_;
};

}  // namespace tavimo
