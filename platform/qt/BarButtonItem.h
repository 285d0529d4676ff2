#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace tavimo {

// A button or a spacer of a navigation bar or a toolbar. The item is the model; the bar it
// is placed on makes the widget for it, so the same item can move between bars.
class BarButtonItem : public QObject {
  Q_OBJECT

 public:
  enum class Kind { Button, FixedSpace, FlexibleSpace };
  enum class Style { Plain = 0, Bordered = 1, Done = 2 };

  using Action = std::function<void(BarButtonItem* sender)>;

  // A button with a picture (a resource path) and an accessible name, which is also its
  // tooltip and the text shown when the picture is missing.
  BarButtonItem(const QString& imagePath, const QString& accessibleName, Style style, Action action,
                QObject* parent = nullptr);
  // A button with a text of its own.
  BarButtonItem(const QString& title, Style style, Action action, QObject* parent = nullptr);
  // A spacer; a fixed one is `width` points wide.
  static BarButtonItem* space(Kind kind, int width = 0, QObject* parent = nullptr);

  Kind kind() const { return kind_; }
  Style style() const { return style_; }
  const QIcon& icon() const { return icon_; }
  // A new picture, shown at once by the button a bar made for the item.
  void setIcon(const QIcon& icon);
  const QString& title() const { return title_; }
  const QString& accessibleName() const { return accessibleName_; }
  int width() const { return width_; }

  // Changes the picture and the accessible name (the tooltip too), on its button as well.
  void setImage(const QString& imagePath, const QString& accessibleName);
  // A disabled item does nothing when pressed; its tooltip says why (the name when empty).
  void setEnabled(bool enabled, const QString& toolTip = {});
  bool isEnabled() const { return enabled_; }
  QString toolTip() const { return toolTip_.isEmpty() ? accessibleName_ : toolTip_; }

  // The action of a press (and of a press through accessibility).
  void trigger();
  // A second action for a right-click or a press held for half a second; none by default.
  void setSecondaryAction(Action action) { secondaryAction_ = std::move(action); }
  bool hasSecondaryAction() const { return static_cast<bool>(secondaryAction_); }
  void triggerSecondary();

  // The widget a bar made for this item, while it is on a bar; what popovers anchor to.
  QAbstractButton* button() const { return button_.data(); }
  void setButton(QAbstractButton* button) { button_ = button; }

 private:
  BarButtonItem(Kind kind, int width, QObject* parent);

  Kind kind_ = Kind::Button;
  Style style_ = Style::Plain;
  QIcon icon_;
  QString title_;
  QString accessibleName_;
  int width_ = 0;
  bool enabled_ = true;
  QString toolTip_;
  Action action_;
  Action secondaryAction_;
  QPointer<QAbstractButton> button_;
};

}  // namespace tavimo
