/*
 * A screen built with a style makes and adopts its table at once; one built without has none until
 * setTableView() makes the screen that table's data source and delegate.
 */
#include "TableViewController.h"

#include <QVBoxLayout>

namespace tavimo {

TableViewController::TableViewController(TableView::Style style, QWidget* parent) : ViewController(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* table = new TableView(style, this);
  layout->addWidget(table);
  setTableView(table);
}

TableViewController::TableViewController(QWidget* parent) : ViewController(parent) {}

QWidget* TableViewController::initialFocusWidget() {
  QWidget* row = tableView_ != nullptr ? tableView_->initialFocusWidget() : nullptr;
  // With no table or no row to focus, the screen itself takes the focus.
  return row != nullptr ? row : this;
}

void TableViewController::setTableView(TableView* tableView) {
  tableView_ = tableView;
  if (tableView_ == nullptr) return;
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
}

}  // namespace tavimo
