#pragma once

#include <QImage>
#include <QString>

#include "platform/core/Image.h"

namespace tavimo {

// What a share carries: a picture, a title and a text. The picture is the frame as the
// camera delivered it, with its orientation; whatever leaves the app is the picture as
// shown (upright, mirrored where the preview is), at the picture's own size.
class ImageItem {
 public:
  ImageItem(ImageRef image, QString title);

  const ImageRef& image() const { return image_; }
  const QString& title() const { return title_; }
  const QString& text() const { return text_; }
  void setText(QString text) { text_ = std::move(text); }

  // The picture as shown, carrying the title and the text as "Title" and "Description",
  // the keys image formats keep them under (a PNG's text chunks). Null without a picture.
  QImage picture() const;

 private:
  ImageRef image_;
  QString title_;
  QString text_;
};

}  // namespace tavimo
