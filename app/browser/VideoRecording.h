#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "app/capture/FrameTaps.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Image.h"

namespace tavimo {

namespace media {
class RecordingFile;
class VideoRecorder;
}  // namespace media

// The main screen's video recording: what the current page shows, with sound, into a new
// file in the videos folder. Frames come from the screen's tap of the frames as shown, on
// the capture queue; each is turned upright and handed to the recorder on a queue of its
// own, and one that arrives while the previous is still on its way is dropped and counted.
// While no frame comes (a settle, a camera switch) the page's picture is held, so the
// video keeps real time.
class VideoRecording : public QObject {
  Q_OBJECT

 public:
  // `frames` are the screen's taps; `heldPicture` gives what the current page shows;
  // `indicatorParent` owns the recording and gets the red dot and the elapsed time over
  // the picture.
  VideoRecording(std::shared_ptr<FrameTaps> frames, std::function<ImageRef()> heldPicture, QWidget* indicatorParent);
  ~VideoRecording() override;

  // Why recording is impossible here ("this needs the VP8 encoder ..."); empty when it is not.
  const QString& missing() const { return missing_; }
  bool isRecording() const { return running_; }
  // Seconds since the recording started.
  double elapsedSeconds() const;
  // The file of the last recording that ended.
  const QString& lastFile() const { return lastFile_; }

  // A failure is shown in a message box and leaves the recording stopped.
  void start();
  // Ends the file properly; returns once it is complete. For the quit too.
  void stop();
  void toggle() { running_ ? stop() : start(); }

  // Where the indicator goes: the picture's rectangle in the indicator's parent.
  void placeIndicator(const QRect& picture);

  // The preference: whether a recording takes sound from the desktop's input.
  static bool recordsSound();
  static void setRecordsSound(bool on);

 signals:
  void recordingChanged(bool recording);

 private:
  void frameShown(const TappedFrame& frame);
  void send(ImageRef image, bool held);
  void holdIfIdle();
  void updateIndicator();
  void failed(const QString& reason);
  void showProblem(const QString& title, const QString& text);

  std::shared_ptr<FrameTaps> frames_;
  FrameTaps::Token tap_ = 0;
  std::function<ImageRef()> heldPicture_;
  std::unique_ptr<media::VideoRecorder> recorder_;
  std::unique_ptr<media::RecordingFile> file_;
  QString missing_;
  QString lastFile_;
  QString windowTitle_;
  bool running_ = false;
  bool soundNoticeGiven_ = false;
  bool withoutSound_ = false;
  std::chrono::steady_clock::time_point started_;
  // The frames' times and their order: the capture queue's frames and the main thread's
  // held pictures take their time and their place in the queue under one lock.
  std::mutex sendMutex_;
  double lastSent_ = 0;
  bool holding_ = false;  // the last frame sent was the held picture
  QTimer holdTimer_;
  QTimer indicatorTimer_;
  QLabel* indicator_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  // Last, so that it ends (running what it holds) before the recorder it feeds.
  std::unique_ptr<DispatchQueue> queue_;
};

}  // namespace tavimo
