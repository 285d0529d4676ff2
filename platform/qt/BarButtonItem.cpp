#include "BarButtonItem.h"

#include <QFile>

namespace tavimo {
namespace {

// Pictures keep the names the screens know them by ("19-gear.png"), but are drawn as SVG:
// where a drawing stands beside the named picture, the icon is made from it, so it stays
// sharp at any scale (QIcon picks its loader by the name's ending).
QIcon iconFor(const QString& path) {
  if (path.endsWith(QLatin1String(".png"))) {
    const QString drawing = path.chopped(4) + QLatin1String(".svg");
    if (QFile::exists(drawing)) return QIcon(drawing);
  }
  return QIcon(path);
}

}  // namespace

BarButtonItem::BarButtonItem(const QString& imagePath, const QString& accessibleName, Style style, Action action,
                             QObject* parent)
    : QObject(parent),
      style_(style),
      icon_(iconFor(imagePath)),
      accessibleName_(accessibleName),
      action_(std::move(action)) {}

BarButtonItem::BarButtonItem(const QString& title, Style style, Action action, QObject* parent)
    : QObject(parent), style_(style), title_(title), accessibleName_(title), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(Kind kind, int width, QObject* parent) : QObject(parent), kind_(kind), width_(width) {}

BarButtonItem* BarButtonItem::space(Kind kind, int width, QObject* parent) {
  return new BarButtonItem(kind, width, parent);
}

void BarButtonItem::setIcon(const QIcon& icon) {
  icon_ = icon;
  if (button_) button_->setIcon(icon);
}

void BarButtonItem::setImage(const QString& imagePath, const QString& accessibleName) {
  icon_ = iconFor(imagePath);
  accessibleName_ = accessibleName;
  if (button_) {
    button_->setIcon(icon_);
    button_->setAccessibleName(accessibleName_);
    button_->setToolTip(toolTip());
  }
}

void BarButtonItem::setEnabled(bool enabled, const QString& toolTip) {
  enabled_ = enabled;
  toolTip_ = toolTip;
  if (button_) {
    button_->setEnabled(enabled_);
    button_->setToolTip(this->toolTip());
  }
}

void BarButtonItem::trigger() {
  if (enabled_ && action_) action_(this);
}

void BarButtonItem::triggerSecondary() {
  if (secondaryAction_) secondaryAction_(this);
}

}  // namespace tavimo
