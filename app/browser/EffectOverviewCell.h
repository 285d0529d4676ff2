#pragma once

#include <QAbstractButton>

#include "platform/core/Image.h"

namespace tavimo {

class ImageView;

// One effect of the overview: its live picture in the pages' shape, with the effect's title under it. A
// button, so a click, a tap or a screen reader's press chooses it; its accessible name is
// the title. The effect on the strip now is marked; the keyboard's cell is highlighted.
class EffectOverviewCell : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kPadding = 6;
  // The title's room under a picture with the cell's own font on one line.
  static constexpr int kLabelHeight = 24;

  explicit EffectOverviewCell(const QString& title, QWidget* parent = nullptr);

  ImageRef image() const;
  void setImage(ImageRef image);
  bool isCurrent() const { return current_; }
  void setCurrent(bool current);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  // The title's font and the height of its room under the picture; the overview picks them
  // so that every title shows whole, on two lines where one is too narrow.
  void setTitleFont(const QFont& font, int labelHeight);
  int labelHeight() const { return labelHeight_; }
  QRect labelRect() const;
  // Whether the title shows whole in its room with `font`, wrapped at spaces.
  static bool titleFits(const QString& title, const QFont& font, const QSize& room);
  bool titleFits() const { return titleFits(text(), titleFont_, labelRect().size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect pictureRect() const;

  ImageView* picture_;
  QFont titleFont_;
  int labelHeight_ = kLabelHeight;
  bool current_ = false;
  bool selected_ = false;
};

}  // namespace tavimo
