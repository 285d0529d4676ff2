#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <functional>

class QVariantAnimation;
class QWidget;

namespace tavimo {

enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };

// A screen shown over the whole of a window's content, as the phone presents one modally. The
// content covers the widget it is presented over and everything beside it in that widget's
// parent (the window, when that widget is the window's root); the covered widget is hidden
// meanwhile, so neither the mouse, the keys nor a screen reader reach it. The transition
// plays in the style given: a horizontal flip turns the window's content over like a card
// and shows the new screen on its back, and closing turns it back.
class ModalPresentation : public QObject {
  Q_OBJECT

 public:
  // The content belongs to the presentation from here on.
  explicit ModalPresentation(QWidget* content, QObject* parent = nullptr);
  ~ModalPresentation() override;

  QWidget* content() const { return content_.data(); }
  ModalTransitionStyle modalTransitionStyle() const { return style_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { style_ = style; }

  void presentOver(QWidget* covered, bool animated);
  // Closes it: the covered widget comes back at once (and the keyboard focus with it); the
  // content, then the presentation itself, are deleted once the transition has ended.
  void dismissAnimated(bool animated);

  bool isPresented() const { return presented_; }
  bool isAnimating() const;

  static constexpr int kTransitionMilliseconds = 600;

 signals:
  // The closing transition has ended.
  void didDismiss();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startTransition(const QPixmap& from, const QPixmap& to, bool forward, std::function<void()> done);
  void finishTransition();
  void ended();

  QPointer<QWidget> content_;
  QPointer<QWidget> covered_;
  QPointer<QWidget> host_;
  QPointer<QWidget> previousFocus_;
  QPointer<QWidget> transition_;
  QPointer<QVariantAnimation> animation_;
  std::function<void()> transitionDone_;
  ModalTransitionStyle style_ = ModalTransitionStyle::CoverVertical;
  bool presented_ = false;
  bool dismissing_ = false;
};

}  // namespace tavimo
