#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/qt/TableViewController.h"

namespace Ui {
class ColorPickerViewController;
}

namespace tavimo {

// The list of the eight named colours from which the user picks the Outline effect's
// foreground or background colour. The row of the stored colour name carries a checkmark;
// a tap moves the checkmark there and stores the name and then the packed value (0xRRGGBB,
// as a number) under the two keys the opener gave, every time, also when the row was
// already checked. The list stays open; the back button leaves it.
class ColorPickerViewController : public TableViewController {
  Q_OBJECT

 public:
  // The list from its interface file "ColorPickerViewController".
  explicit ColorPickerViewController(QWidget* parent = nullptr);
  ~ColorPickerViewController() override;

  const std::string& defaultColorKey() const { return defaultColorKey_; }
  void setDefaultColorKey(const std::string& key) { defaultColorKey_ = key; }
  const std::string& defaultColorValueKey() const { return defaultColorValueKey_; }
  void setDefaultColorValueKey(const std::string& key) { defaultColorValueKey_ = key; }

  int numberOfSectionsInTableView(TableView* tableView) override;
  int numberOfRowsInSection(TableView* tableView, int section) override;
  TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  // The row that shows the checkmark, or null.
  TableViewCell* checkedRow() const { return checkedCell.data(); }

 protected:
  void viewDidLoad() override;

 private:
  std::unique_ptr<Ui::ColorPickerViewController> ui_;
  std::string defaultColorKey_;
  std::string defaultColorValueKey_;
  QStringList colorArray;
  QList<int32_t> colorValueArray;
  QPointer<TableViewCell> checkedCell;
};

}  // namespace tavimo
