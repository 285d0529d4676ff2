#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <optional>

#include "platform/qt/TableViewCell.h"

class QLabel;

namespace tavimo {

class TableView;

// A row of a table: its section and its place in the section.
struct IndexPath {
  int section = 0;
  int row = 0;
  friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

// What a table asks of whoever fills it, when it loads and on every reloadData().
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView* /*tableView*/) { return 1; }
  virtual QString titleForHeaderInSection(TableView* /*tableView*/, int /*section*/) { return {}; }
  virtual int numberOfRowsInSection(TableView* tableView, int section) = 0;
  // The cell to show at the row, shown as it is; the table takes it into its own view.
  virtual TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
};

// What a table tells whoever answers its rows' taps.
class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  // A row was tapped (by the mouse, the keyboard or a screen reader); it is selected now.
  virtual void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
};

// A scrolling table of sections of 44-point rows, plain (rows edge to edge) or grouped (each
// section a rounded card under its header, on a grey ground). It loads its rows from its data
// source when it is first shown, and again on reloadData(); one row at a time is selected.
class TableView : public QScrollArea {
  Q_OBJECT
  Q_PROPERTY(bool grouped READ isGrouped WRITE setGrouped)

 public:
  enum class Style { Plain = 0, Grouped = 1 };

  explicit TableView(QWidget* parent = nullptr);
  explicit TableView(Style style, QWidget* parent = nullptr);

  Style tableStyle() const { return style_; }
  bool isGrouped() const { return style_ == Style::Grouped; }
  void setGrouped(bool grouped);

  TableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
  TableViewDelegate* delegate() const { return delegate_; }
  void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }

  // Asks the data source for every section and row anew and clears the selection. Rows shown
  // before that carry a reuse identifier wait in the reuse pool for the data source to take
  // them again; the rest are hidden.
  void reloadData();
  // A row waiting in the reuse pool with this identifier, taken out of it; or null.
  TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRowsInSection(int section) const;
  // The cell shown at the row, or null.
  TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  // The section's header, or null when its title is empty.
  QLabel* headerLabelForSection(int section) const;

  // The first row, or the first control of a row, that takes the keyboard; or null.
  QWidget* firstFocusableWidget() const;
  // The row to start the keyboard on in a list of choices: the one with the checkmark,
  // else the first that takes the keyboard; or null.
  QWidget* initialFocusWidget() const;

  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  // Selects the row (the one selected before is cleared); the delegate is not told.
  void selectRowAtIndexPath(const IndexPath& indexPath, bool animated);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TableViewCell;

  struct Section {
    QString title;
    QPointer<QLabel> header;
    QList<QPointer<TableViewCell>> rows;
  };

  void cellTapped(TableViewCell* cell);
  void layoutRows();
  void applyStyle();

  Style style_;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;
  QWidget* content_;
  QList<Section> sections_;
  QList<QPointer<TableViewCell>> reusePool_;
  std::optional<IndexPath> selected_;
  bool loaded_ = false;
};

}  // namespace tavimo
