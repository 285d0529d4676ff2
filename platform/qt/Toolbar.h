#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;

namespace tavimo {

class BarButtonItem;

// A bar of items along the bottom of a screen: buttons and spacers in the order given.
class Toolbar : public QWidget {
  Q_OBJECT

 public:
  explicit Toolbar(QWidget* parent = nullptr);

  const QList<BarButtonItem*>& items() const { return items_; }
  // Shows `items` in this order, replacing the earlier ones (which stay alive; their owner
  // is whoever created them).
  void setItems(const QList<BarButtonItem*>& items);

  static constexpr int kHeight = 48;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* layout_;
  QList<BarButtonItem*> items_;
  QList<QWidget*> widgets_;
};

}  // namespace tavimo
