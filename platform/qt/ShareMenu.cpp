/*
 * Builds a popup menu from two lists of services and reports one result for whatever becomes of
 * it. The constructor moves the available services into one vector and wires each entry to
 * choose(), which hands the item to its service. The service's completion, the Cancel entry and a
 * close without a choice all lead to end(). Two flags keep these paths apart: chosen_ is set once
 * an entry is taken, ended_ once a result is reported.
 */
#include "ShareMenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <string>

#include "platform/core/NotificationCenter.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/FailureBox.h"
#include "platform/qt/Toolbar.h"

namespace tavimo {
namespace {

// Light like the bars it rises from, with room to aim at each entry.
// An entry's icon, inked as its text is: dark, and white on the highlight of the chosen
// entry (styles draw a highlighted entry's icon in the Active or the Selected mode).
QIcon entryIcon(const QString& path) {
  const QIcon drawing(path);
  if (drawing.isNull()) return {};
  QIcon icon;
  for (int side : {16, 20, 24, 32, 48}) {
    const QPixmap dark = drawing.pixmap(QSize(side, side));
    QPixmap white = dark;
    QPainter p(&white);
    // SourceIn keeps the drawing's alpha and replaces its colour, so the white copy has the same
    // shape and soft edges.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(white.rect(), Qt::white);
    p.end();
    icon.addPixmap(dark, QIcon::Normal);
    icon.addPixmap(white, QIcon::Active);
    icon.addPixmap(white, QIcon::Selected);
  }
  return icon;
}

const char* const kStyle = R"(
QMenu {
  background: #fbfbfc;
  border: 1px solid #c8c8cc;
  border-radius: 0;
  padding: 0 0 6px 0;
  font-size: 11pt;
}
QMenu::item {
  color: #202020;
  padding: 8px 36px 8px 12px;
  margin: 0 6px;
  border-radius: 5px;
}
QMenu::item:selected {
  background: #2a6ad8;
  color: #ffffff;
}
QMenu::icon {
  padding-left: 10px;
}
QMenu#more {
  padding-top: 6px;
}
QMenu::separator {
  height: 1px;
  background: #dcdce0;
  margin: 5px 12px;
}
QMenu::right-arrow {
  width: 10px;
  height: 10px;
  right: 12px;
}
)";

}  // namespace

ShareMenu::ShareMenu(ImageItem item, Services services, Services moreServices, QWidget* parent)
    : QMenu(parent), item_(std::move(item)) {
  setTitle(QStringLiteral("Share"));
  setWindowTitle(title());
  setAccessibleName(title());
  setStyleSheet(QString::fromLatin1(kStyle));
  // The title is drawn in the room above the entries.
  setContentsMargins(0, kHeaderHeight, 0, 0);
  setToolTipsVisible(false);

  for (auto& service : services) {
    if (!service->isAvailable()) continue;
    // The entry holds a plain pointer to the service; moving the unique_ptr afterwards changes its
    // owner, not the service's address.
    addService(this, service.get());
    services_.push_back(std::move(service));
  }
  more_ = addMenu(QStringLiteral("More..."));
  // The name matches QMenu#more in the style sheet, which gives this menu top padding; it has no
  // painted title to make room for.
  more_->setObjectName(QStringLiteral("more"));
  more_->setTitle(QStringLiteral("More..."));
  more_->setIcon(entryIcon(QStringLiteral(":/icons/share-more.svg")));
  more_->setAccessibleName(more_->title());
  more_->setWindowTitle(more_->title());
  for (auto& service : moreServices) {
    if (!service->isAvailable()) continue;
    addService(more_, service.get());
    services_.push_back(std::move(service));
  }
  // With no further service available the entry stays in place but is greyed.
  more_->menuAction()->setEnabled(!more_->isEmpty());
  addSeparator();
  QAction* cancel = addAction(QStringLiteral("Cancel"));
  connect(cancel, &QAction::triggered, this, [this] {
    // Marks the close as a choice, so the deferred check after hide() has nothing to report.
    chosen_ = true;
    hide();
    end(SharingService::Result::cancelled());
  });

  // A menu closes before the chosen entry's action runs, so whether it closed without a
  // choice is only known once the event loop comes round.
  connect(this, &QMenu::aboutToHide, this, [this] {
    QTimer::singleShot(0, this, [this] {
      if (!chosen_) end(SharingService::Result::cancelled());
    });
  });
}

ShareMenu::~ShareMenu() = default;

QAction* ShareMenu::addService(QMenu* menu, SharingService* service) {
  QAction* action = menu->addAction(service->title());
  if (!service->iconPath().isEmpty()) action->setIcon(entryIcon(service->iconPath()));
  connect(action, &QAction::triggered, this, [this, service] { choose(service); });
  return action;
}

SharingService* ShareMenu::service(const QString& title) const {
  for (const auto& service : services_) {
    if (service->title() == title) return service.get();
  }
  return nullptr;
}

void ShareMenu::choose(SharingService* service) {
  // A second trigger, whether of a service or after Cancel, must not start another share.
  if (chosen_) return;
  chosen_ = true;
  // An entry chosen through accessibility leaves its menu open: close both.
  more_->hide();
  hide();
  QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
  // The guarded pointer turns null if the menu is destroyed before the service finishes; the late
  // result is then dropped.
  service->share(item_, window, [menu = QPointer<ShareMenu>(this)](const SharingService::Result& result) {
    if (menu) menu->end(result);
  });
}

void ShareMenu::end(const SharingService::Result& result) {
  // The first result wins. Later calls do nothing, which keeps the notification to one per menu.
  if (ended_) return;
  ended_ = true;
  if (result.outcome == SharingService::Outcome::Failed) {
    FailureBox::show(parentWidget(), result.failureTitle, result.failureText);
  }
  if (result.outcome == SharingService::Outcome::Finished && !result.savedPath.isEmpty()) emit saved(result.savedPath);
  std::string_view name = kSharingDidCancelNotification;
  if (result.outcome == SharingService::Outcome::Finished) name = kSharingDidFinishNotification;
  if (result.outcome == SharingService::Outcome::Failed) name = kSharingDidFailNotification;
  NotificationCenter::defaultCenter().postNotification(std::string(name), this);
  // Deferred, because end() can run inside one of the menu's own signals or a service's callback,
  // and the observers just notified were given the menu as their object.
  deleteLater();
}

void ShareMenu::showFromToolbar(Toolbar* toolbar, BarButtonItem* anchor) {
  QRect over = toolbar->rect();
  QWidget* base = toolbar;
  if (anchor && anchor->button() && anchor->button()->isVisible()) {
    base = anchor->button();
    over = base->rect();
  }
  const QPoint centre = base->mapToGlobal(over.center());
  const QPoint top = toolbar->mapToGlobal(QPoint(0, 0));
  // The style sheet's padding and font must be applied before sizeHint() is read, or the menu
  // would be placed by the wrong size.
  ensurePolished();
  const QSize size = sizeHint();
  QPoint at(centre.x() - size.width() / 2, top.y() - size.height());
  // Inside the window where it fits, so the menu reads as the window's own.
  const QRect window(toolbar->window()->mapToGlobal(QPoint(0, 0)), toolbar->window()->size());
  // std::clamp needs its lower bound not above the upper one, so a menu wider than the window
  // stays centred. QRect::right() is the last column inside, hence the + 1: a window at 100, 400
  // wide, has right() 499, and a menu 180 wide may start at 320 at most.
  if (size.width() <= window.width()) {
    at.setX(std::clamp(at.x(), window.left(), window.right() + 1 - size.width()));
  }
  popup(at);
  if (!actions().isEmpty()) setActiveAction(actions().constFirst());
}

void ShareMenu::paintEvent(QPaintEvent* event) {
  QMenu::paintEvent(event);
  QPainter p(this);
  QFont font = this->font();
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(0x20, 0x20, 0x20));
  const QRect header(18, 0, width() - 36, kHeaderHeight);
  p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, title());
  p.setPen(QColor(0xdc, 0xdc, 0xe0));
  // The line takes the last row of the header and stops 12 pixels short of either side, as the
  // style sheet's separators do.
  p.drawLine(12, kHeaderHeight - 1, width() - 13, kHeaderHeight - 1);
}

}  // namespace tavimo
