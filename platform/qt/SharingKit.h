#pragma once

#include "platform/qt/ShareMenu.h"

class QWidget;

namespace tavimo {

// The sharing kit's front door: the share menu for an image item with the services of this
// desktop. Where each share ends up, and how, is the services' business; the caller hears of
// the end through the three sharing notifications.
class SharingKit {
 public:
  // The "Share" menu for `item`, a child of `parent` (it deletes itself once the share is
  // over): "Save to Pictures", "Copy Image", "Email..." where xdg-email exists; under
  // "More...": "Save As..." and "Open in Image Viewer" where xdg-open exists.
  static ShareMenu* menuForItem(const ImageItem& item, QWidget* parent);

  static ShareMenu::Services imageServices();
  static ShareMenu::Services moreServices();
};

}  // namespace tavimo
