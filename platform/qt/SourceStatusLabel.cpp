/*
 * Shows a file camera's loading or failure text across a whole screen widget. The constructor
 * gives the camera a handler; each report is queued to the label's own thread, where showStatus()
 * fetches the status and hides the label when there is no text. An event filter on the parent
 * keeps the label at the parent's size.
 */
#include "SourceStatusLabel.h"

#include <QEvent>
#include <QMetaObject>

#include "platform/camera/CaptureDevice.h"
#include "platform/qt/FileCamera.h"

namespace tavimo {

SourceStatusLabel::SourceStatusLabel(std::shared_ptr<FileCamera> camera, QWidget* parent)
    : QLabel(parent), camera_(std::move(camera)) {
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setMargin(24);
  setStyleSheet(QStringLiteral("color: white; font-size: 16pt; background: transparent;"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (parent != nullptr) {
    parent->installEventFilter(this);
    setGeometry(parent->rect());
  }
  // Each report only asks for a look at the status on this object's thread; the look reads
  // the newest one, so reports that cross are harmless.
  camera_->setStatusHandler(
      [this] { QMetaObject::invokeMethod(this, &SourceStatusLabel::showStatus, Qt::QueuedConnection); });
  showStatus();
}

// The handler captures this, and the shared camera can outlive the label, so the handler is taken
// off first.
SourceStatusLabel::~SourceStatusLabel() { camera_->setStatusHandler(nullptr); }

SourceStatusLabel* SourceStatusLabel::addForFileCamera(QWidget* screen) {
  for (const std::shared_ptr<CaptureDevice>& device : CaptureDevice::devicesWithMediaType(MediaType::Video)) {
    if (auto file = std::dynamic_pointer_cast<FileCamera>(device))
      return new SourceStatusLabel(std::move(file), screen);
  }
  return nullptr;
}

bool SourceStatusLabel::eventFilter(QObject* watched, QEvent* event) {
  // The filter only watches: the event still goes on, so the parent handles its own resize as
  // usual.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QLabel::eventFilter(watched, event);
}

void SourceStatusLabel::showStatus() {
  const FileCamera::Status status = camera_->status();
  QString text;
  if (status.state == FileCamera::State::Loading) text = QStringLiteral("Loading...");
  if (status.state == FileCamera::State::Failed) text = QString::fromStdString(status.message);
  setText(text);
  setAccessibleName(text);
  setVisible(!text.isEmpty());
  // Siblings added to the screen after the label would otherwise lie over the text.
  if (!text.isEmpty()) raise();
}

}  // namespace tavimo
