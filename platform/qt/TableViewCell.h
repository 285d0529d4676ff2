#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QPainterPath;

namespace tavimo {

class TableView;

// One row of a table: a text label on the left (with an optional picture before it), a
// detail label on the right in the Value1 style, and an accessory at the right edge. Rows
// are 44 points high. A screen reader sees a list item named by the text label, with a
// Press action that taps it and "checked" while it shows a checkmark.
class TableViewCell : public QWidget {
  Q_OBJECT

 public:
  enum class CellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
  enum class SelectionStyle { None = 0, Blue = 1, Gray = 2 };
  enum class AccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
  // Where the row sits in a grouped section, which decides its rounded corners.
  enum class GroupPosition { Plain, Single, Top, Middle, Bottom };

  TableViewCell(CellStyle style, const QString& reuseIdentifier, QWidget* parent = nullptr);
  // The phone's frame initialiser: the default style, placed at `frame` until a table lays
  // the row out.
  TableViewCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent = nullptr);

  CellStyle style() const { return style_; }
  const QString& reuseIdentifier() const { return reuseIdentifier_; }
  QLabel* textLabel() const { return textLabel_; }
  // Shown in the Value1 style only, right-aligned before the accessory.
  QLabel* detailTextLabel() const { return detailTextLabel_; }
  // The picture before the text; none hides it.
  void setImage(const QPixmap& image);
  QPixmap image() const { return image_; }

  SelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(SelectionStyle style);
  AccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(AccessoryType type);

  bool isSelected() const { return selected_; }
  // Shows or clears the selection highlight (none with SelectionStyle::None); an animated
  // clear fades the highlight out.
  virtual void setSelected(bool selected, bool animated);
  // Whether the highlight is drawn now.
  bool isHighlightShown() const;

  // The table the row is shown in, or null.
  TableView* tableView() const;

  QSize sizeHint() const override { return {320, kRowHeight}; }

  static constexpr int kRowHeight = 44;
  static constexpr int kTextInset = 15;
  // The least room a control placed at a frame keeps to the right edge of a row too narrow
  // for that frame (a row of the phone's width holds every frame whole).
  static constexpr int kControlMargin = 8;

  // Where a control of `width` that the phone places at x `frameX` goes in a row of
  // `rowWidth`: at its frame where the row holds it with the margin, else moved left just
  // enough to keep the margin, but never left of `leftmost`.
  static int fittedControlX(int frameX, int width, int rowWidth, int leftmost);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class TableView;
  friend class TableViewCellAccessible;

  void setTableView(TableView* table);
  void setGroupPosition(GroupPosition position);
  void layoutLabels();
  void layoutControls();
  // A tap: by the mouse, the keyboard or a screen reader.
  void tap();
  QPainterPath backgroundPath() const;

  CellStyle style_;
  QString reuseIdentifier_;
  QLabel* textLabel_;
  QLabel* detailTextLabel_;
  QPixmap image_;
  SelectionStyle selectionStyle_ = SelectionStyle::Blue;
  AccessoryType accessoryType_ = AccessoryType::None;
  GroupPosition groupPosition_ = GroupPosition::Plain;
  bool selected_ = false;
  bool pressed_ = false;
  bool keyboardFocus_ = false;
  QVariantAnimation fade_;  // the highlight's strength while an animated clear runs
  QPointer<TableView> tableView_;
};

}  // namespace tavimo
