#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace tavimo {

class BarButtonItem;

// The bar along the top of a navigation stack: a back button (or the screen's left item),
// the screen's title in the middle, and the screen's right item.
class NavigationBar : public QWidget {
  Q_OBJECT

 public:
  explicit NavigationBar(QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QString title() const;
  // The back button shows the title of the screen it returns to; an empty title hides it.
  void setBackTitle(const QString& title);
  void setLeftItem(BarButtonItem* item);
  void setRightItem(BarButtonItem* item);
  BarButtonItem* rightItem() const { return rightItem_; }

  QLabel* titleLabel() const { return title_; }

  static constexpr int kHeight = 44;

 signals:
  void backRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutChildren();
  void replaceButton(QPointer<QWidget>& button, BarButtonItem* item);

  QLabel* title_;
  QWidget* back_;
  QPointer<QWidget> leftButton_;
  QPointer<QWidget> rightButton_;
  BarButtonItem* leftItem_ = nullptr;
  BarButtonItem* rightItem_ = nullptr;
};

}  // namespace tavimo
