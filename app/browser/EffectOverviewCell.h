#pragma once

#include <QAbstractButton>

#include "platform/core/Image.h"

namespace tavimo {

class ImageView;

// One effect of the overview: its live picture, 3:4, with the effect's title under it. A
// button, so a click, a tap or a screen reader's press chooses it; its accessible name is
// the title. The effect on the strip now is marked; the keyboard's cell is highlighted.
class EffectOverviewCell : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kPadding = 6;
  static constexpr int kLabelHeight = 24;

  explicit EffectOverviewCell(const QString& title, QWidget* parent = nullptr);

  ImageRef image() const;
  void setImage(ImageRef image);
  bool isCurrent() const { return current_; }
  void setCurrent(bool current);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect pictureRect() const;

  ImageView* picture_;
  bool current_ = false;
  bool selected_ = false;
};

}  // namespace tavimo
