#pragma once

#include "platform/qt/TableView.h"
#include "platform/qt/ViewController.h"

namespace tavimo {

// A screen that is a table filling its view, whose data source and delegate it is.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
  Q_OBJECT

 public:
  // The phone's initWithStyle: the screen makes its own table of that style.
  explicit TableViewController(TableView::Style style, QWidget* parent = nullptr);

  TableView* tableView() const { return tableView_; }
  // The chosen row, else the first.
  QWidget* initialFocusWidget() override;

 protected:
  // For a screen whose interface file holds the table: setTableView() adopts it.
  explicit TableViewController(QWidget* parent);
  void setTableView(TableView* tableView);

 private:
  TableView* tableView_ = nullptr;
};

}  // namespace tavimo
