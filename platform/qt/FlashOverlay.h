#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace tavimo {

// The short white flash over the picture when the shutter freezes it: full white at once,
// fading out within a third of a second, passing every click through to the picture beneath.
class FlashOverlay : public QWidget {
  Q_OBJECT

 public:
  // Covers `over` whole, following its size.
  explicit FlashOverlay(QWidget* over);

  void flash();
  bool isFlashing() const { return fade_.state() == QAbstractAnimation::Running; }

  static constexpr int kFadeMilliseconds = 300;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation fade_;
  double opacity_ = 0;
};

}  // namespace tavimo
