#include "BarButtonItem.h"

namespace tavimo {

BarButtonItem::BarButtonItem(const QString& imagePath, const QString& accessibleName, Style style, Action action,
                             QObject* parent)
    : QObject(parent),
      style_(style),
      icon_(imagePath),
      accessibleName_(accessibleName),
      action_(std::move(action)) {}

BarButtonItem::BarButtonItem(const QString& title, Style style, Action action, QObject* parent)
    : QObject(parent), style_(style), title_(title), accessibleName_(title), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(Kind kind, int width, QObject* parent) : QObject(parent), kind_(kind), width_(width) {}

BarButtonItem* BarButtonItem::space(Kind kind, int width, QObject* parent) {
  return new BarButtonItem(kind, width, parent);
}

void BarButtonItem::trigger() {
  if (action_) action_(this);
}

void BarButtonItem::triggerSecondary() {
  if (secondaryAction_) secondaryAction_(this);
}

}  // namespace tavimo
