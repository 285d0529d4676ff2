#pragma once

#include <QLabel>
#include <QTest>
#include <memory>

#include "app/effects/Effects.h"
#include "app/settings/SettingsViewController.h"
#include "app/settings/UITableViewSliderCell.h"
#include "platform/core/Device.h"
#include "platform/qt/Switch.h"
#include "platform/qt/TableView.h"
#include "tests/app/browser/BrowserTestSupport.h"

namespace tavimo::testing {

// A fresh installation's preferences: creating the nine effects stores their defaults, as
// the main screen does when it loads.
inline std::shared_ptr<UserDefaults> freshStore() {
  auto store = UserDefaults::inMemory();
  UserDefaults::setStandardUserDefaults(store);
  for (size_t e = 0; e < kEffectCount; ++e) makeEffect(e, Size{360, 480});
  return store;
}

inline std::optional<IndexPath> indexOfRow(const TableView* table, const QString& label) {
  for (int s = 0; s < table->numberOfSections(); ++s) {
    for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
      if (table->cellForRowAtIndexPath({s, r})->textLabel()->text() == label) return IndexPath{s, r};
    }
  }
  return std::nullopt;
}

inline TableViewCell* rowLabelled(const TableView* table, const QString& label) {
  const std::optional<IndexPath> at = indexOfRow(table, label);
  return at ? table->cellForRowAtIndexPath(*at) : nullptr;
}

// A tap on a row beside its label, away from its controls, as a finger would tap it.
inline void tapRow(TableViewCell* cell) { QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(20, cell->height() / 2)); }

// Index of the row that shows a checkmark, or -1; fails on more than one.
inline int checkedRow(const TableView* table) {
  int checked = -1;
  for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
    if (table->cellForRowAtIndexPath({0, r})->accessoryType() != TableViewCell::AccessoryType::Checkmark) continue;
    EXPECT_EQ(checked, -1) << "a second checkmark on row " << r;
    checked = r;
  }
  return checked;
}

// A screen shown in a phone-sized window on a navigation stack: pushed above a plain screen,
// or as the root of a stack of its own.
struct OnAStack {
  std::unique_ptr<Window> window;
  NavigationController* navigation = nullptr;
  ViewController* below = nullptr;

  OnAStack(ViewController* screen, bool pushed) {
    widgetsApp();
    window = std::make_unique<Window>();
    if (pushed) {
      below = new ViewController;
      below->setTitle(QStringLiteral("Main"));
      navigation = new NavigationController(below);
    } else {
      navigation = new NavigationController(screen);
    }
    window->setRootViewController(navigation);
    window->resize(480, 640 + kChrome);
    window->makeKeyAndVisible();
    QCoreApplication::processEvents();
    if (pushed) navigation->pushViewController(screen, true);
    QCoreApplication::processEvents();
  }
  ViewController* top() const { return navigation->topViewController(); }
};

// The settings screen on a stack, for the idiom given.
struct SettingsOnAStack : OnAStack {
  SettingsViewController* settings;

  explicit SettingsOnAStack(bool pushed = true, UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone,
                            SettingsViewControllerProtocol* delegate = nullptr)
      : OnAStack(make(idiom, delegate), pushed) {
    settings = static_cast<SettingsViewController*>(pushed ? navigation->viewControllers().at(1)
                                                           : navigation->viewControllers().at(0));
  }
  TableView* table() const { return settings->tableView(); }
  TableViewCell* row(const QString& label) const { return rowLabelled(table(), label); }
  Slider* slider(const QString& label) const {
    auto* cell = dynamic_cast<UITableViewSliderCell*>(row(label));
    return cell != nullptr ? cell->slider() : nullptr;
  }
  Switch* gridSwitch() const { return row(QStringLiteral("Grid"))->findChild<Switch*>(); }

 private:
  static SettingsViewController* make(UserInterfaceIdiom idiom, SettingsViewControllerProtocol* delegate) {
    widgetsApp();
    Device::currentDevice().setUserInterfaceIdiom(idiom);
    auto* settings = new SettingsViewController;
    settings->setSettingsDelegate(delegate);
    return settings;
  }
};

}  // namespace tavimo::testing
