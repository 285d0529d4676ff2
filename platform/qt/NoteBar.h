#pragma once

#include <QFrame>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace tavimo {

// A short note at the bottom of a picture ("Saved to Pictures/Tavimo" with "Open" and "Show
// in Folder"), over its parent, that goes away by itself after a few seconds or when one of
// its buttons is pressed. A screen reader hears it as it appears.
class NoteBar : public QFrame {
  Q_OBJECT

 public:
  struct Action {
    QString text;
    std::function<void()> run;
  };

  // Sits over the bottom edge of `over`, following its size.
  explicit NoteBar(QWidget* over);

  void showNote(const QString& text, std::vector<Action> actions, int milliseconds = kShownMilliseconds);
  // The part of the parent the note sits at the bottom of, in the parent's coordinates (a
  // picture smaller than its parent, or one with a bar over its bottom edge); an empty
  // rectangle stands for the whole parent.
  void setArea(const QRect& area);
  QString text() const;

  static constexpr int kShownMilliseconds = 6000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  QLabel* label_;
  QHBoxLayout* layout_;
  std::vector<QWidget*> buttons_;
  QRect area_;
  QTimer hide_;
};

}  // namespace tavimo
