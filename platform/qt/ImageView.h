#pragma once

#include <QWidget>
#include <mutex>

#include "platform/core/Image.h"
#include "platform/qt/UprightPicture.h"

class QImage;

namespace tavimo {

// Shows an Image stretched to fill the view, turned and mirrored as its orientation says,
// smoothly scaled: each paint is one pass from the stored pixels into the window (see
// UprightPicture). The picture may be read from any thread (background renders ask whether
// a page has one); it is set on the main thread only.
class ImageView : public QWidget {
  Q_OBJECT

 public:
  explicit ImageView(QWidget* parent = nullptr);

  ImageRef image() const;
  void setImage(ImageRef image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  mutable std::mutex mutex_;
  ImageRef image_;
  UprightPicture picture_;  // main thread only
};

// The picture as shown (upright, mirrored where the orientation says), as its own copy.
QImage uprightQImage(const Image& image);

}  // namespace tavimo
