#pragma once

#include <QMenu>
#include <memory>
#include <vector>

#include "platform/qt/ImageItem.h"
#include "platform/qt/SharingService.h"

namespace tavimo {

class BarButtonItem;
class Toolbar;

// The menu titled "Share" for an image item: one entry per service, then "More..." with the
// further services, then "Cancel". It runs the chosen service and, once the share is over,
// shows a failure to the user and posts exactly one of the sharing notifications (finished,
// failed, cancelled) through the default notification center, the menu as their object.
// "Cancel", Escape, or a click outside the menu cancels. Main thread only; the menu deletes
// itself once the share is over.
class ShareMenu : public QMenu {
  Q_OBJECT

 public:
  using Services = std::vector<std::unique_ptr<SharingService>>;

  // Services that are not available here are left out.
  ShareMenu(ImageItem item, Services services, Services moreServices, QWidget* parent);
  ~ShareMenu() override;

  const ImageItem& item() const { return item_; }
  QMenu* moreMenu() const { return more_; }
  // The service behind an entry's text, or null; for tests.
  SharingService* service(const QString& title) const;

  // Pops the menu up above `toolbar`, centred over `anchor`'s button when it has one, with
  // the first entry chosen so that Enter takes it.
  void showFromToolbar(Toolbar* toolbar, BarButtonItem* anchor = nullptr);

  static constexpr int kHeaderHeight = 34;

 signals:
  // A share that wrote a file finished: where the file is. Before the finished notification.
  void saved(const QString& path);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QAction* addService(QMenu* menu, SharingService* service);
  void choose(SharingService* service);
  void end(const SharingService::Result& result);

  ImageItem item_;
  Services services_;
  QMenu* more_ = nullptr;
  bool chosen_ = false;
  bool ended_ = false;
};

}  // namespace tavimo
