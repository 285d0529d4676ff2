#include "VideoRecording.h"

#include <QDir>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/settings/DesktopPreferences.h"
#include "platform/core/FrameStats.h"
#include "platform/core/Log.h"
#include "platform/core/Threads.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/GstVideoRecorder.h"
#include "platform/media/MediaSupport.h"
#include "platform/media/RecordingFile.h"
#include "platform/qt/FailureBox.h"

namespace tavimo {
namespace {

// A frame is held once no new one has come for this long, a little over one frame of the
// camera's 30 a second, so a camera that runs is never doubled; then again every frame.
constexpr double kHoldAfterSeconds = 0.05;
constexpr double kFrameSeconds = 1.0 / 30;
constexpr int kHoldCheckMs = 8;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

QString elapsedText(double seconds) {
  const auto whole = static_cast<int>(seconds);
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Tests make the sound with a tone that runs on the clock like an input: a machine without
// a sound device has none to record.
media::SoundSource soundSource() {
  if (!VideoRecording::recordsSound()) return media::SoundSource::None;
  const char* chosen = std::getenv("TAVIMO_RECORD_SOUND");
  if (chosen != nullptr && std::string(chosen) == "test-tone") return media::SoundSource::TestTone;
  return media::SoundSource::DefaultInput;
}

}  // namespace

VideoRecording::VideoRecording(std::shared_ptr<FrameTaps> frames, std::function<ImageRef()> heldPicture,
                               QWidget* indicatorParent)
    : QObject(indicatorParent),
      frames_(std::move(frames)),
      heldPicture_(std::move(heldPicture)),
      recorder_(std::make_unique<media::GstVideoRecorder>()),
      queue_(std::make_unique<DispatchQueue>("recording")) {
  const std::vector<std::string> missing = media::missingRecordingElements();
  if (!missing.empty()) {
    missing_ = QStringLiteral("Recording needs %1").arg(QString::fromStdString(missing.front()));
    Log("Recording is off: %s", missing_.toUtf8().constData());
  }
  // Recordings that a kill or a crash cut short keep what they hold, under a name that says so.
  media::RecordingFile::keepInterrupted(media::RecordingFile::defaultFolder());

  recorder_->setFailureHandler([this, alive = alive_](const std::string& reason) {
    runOnMainThread(
        [this, alive, reason] {
          if (alive->load()) failed(QString::fromStdString(reason));
        },
        false);
  });

  indicator_ = new QLabel(indicatorParent);
  indicator_->setAccessibleName(QStringLiteral("Recording"));
  indicator_->setStyleSheet(
      QStringLiteral("color: white; background: rgba(0, 0, 0, 110); border-radius: 6px; padding: 3px 8px;"
                     " font-size: 13pt; font-weight: bold;"));
  indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
  indicator_->hide();

  holdTimer_.setInterval(kHoldCheckMs);
  holdTimer_.setTimerType(Qt::PreciseTimer);
  connect(&holdTimer_, &QTimer::timeout, this, &VideoRecording::holdIfIdle);
  indicatorTimer_.setInterval(250);
  connect(&indicatorTimer_, &QTimer::timeout, this, &VideoRecording::updateIndicator);
}

VideoRecording::~VideoRecording() {
  alive_->store(false);
  stop();
}

bool VideoRecording::recordsSound() {
  // On until the user turns it off; without an input the video is recorded silent.
  return DesktopPreferences::recordSound(UserDefaults::standardUserDefaults());
}

void VideoRecording::setRecordsSound(bool on) {
  UserDefaults::standardUserDefaults().setBool(on, DesktopPreferences::kRecordSound);
}

double VideoRecording::elapsedSeconds() const {
  return running_ ? std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() : 0.0;
}

void VideoRecording::start() {
  if (running_ || !missing_.isEmpty()) return;
  const std::filesystem::path folder = media::RecordingFile::defaultFolder();
  int error = 0;
  file_ = media::RecordingFile::create(folder, media::RecordingFile::newBaseName(), &error);
  if (!file_) {
    showProblem(QStringLiteral("Could Not Record"),
                QStringLiteral("The video could not be recorded in the folder \u201c%1\u201d: %2.")
                    .arg(QDir::toNativeSeparators(QString::fromStdString(folder.string())),
                         QString::fromStdString(media::reasonForError(error))));
    return;
  }
  media::RecordingSettings settings;
  settings.path = file_->path();
  if (const ImageRef shown = heldPicture_ ? heldPicture_() : nullptr) {
    // The recording keeps the size of the picture as shown; other sizes are scaled to it.
    settings.width = shown->displayWidth();
    settings.height = shown->displayHeight();
  }
  settings.sound = soundSource();
  std::string why;
  if (!recorder_->start(settings, &why)) {
    std::filesystem::remove(file_->path());
    file_.reset();
    showProblem(QStringLiteral("Could Not Record"),
                QStringLiteral("The video could not be recorded: %1.").arg(QString::fromStdString(why)));
    return;
  }
  withoutSound_ = settings.sound == media::SoundSource::DefaultInput && !recorder_->recordsSound();
  running_ = true;
  started_ = std::chrono::steady_clock::now();
  {
    // The camera's next frame comes first; the page's picture is held only if none does.
    std::lock_guard lock(sendMutex_);
    lastSent_ = now();
    holding_ = false;
  }
  windowTitle_ = indicator_->window()->windowTitle();
  Log("Recording into %s", file_->path().c_str());
  holdTimer_.start();
  indicatorTimer_.start();
  updateIndicator();
  indicator_->show();
  indicator_->raise();
  emit recordingChanged(true);
  tap_ = frames_->add(FrameStage::Shown, [this](const TappedFrame& frame) { frameShown(frame); });
}

void VideoRecording::stop() {
  if (!running_) return;
  running_ = false;
  // Once removed, no frame of the tap is on its way in.
  frames_->remove(tap_);
  tap_ = 0;
  holdTimer_.stop();
  indicatorTimer_.stop();
  queue_->waitUntilIdle();
  recorder_->stop();
  lastFile_ = QString::fromStdString(file_->finish().string());
  file_.reset();
  Log("Recording saved as %s", lastFile_.toUtf8().constData());
  indicator_->hide();
  indicator_->window()->setWindowTitle(windowTitle_);
  emit recordingChanged(false);
}

void VideoRecording::frameShown(const TappedFrame& frame) {
  // The frame is lent for this call only: the recording keeps its own copy.
  ImageRef image = Image::create(frame.pixels, frame.width, frame.height, frame.bytesPerRow, 1.0, frame.orientation);
  if (image) send(std::move(image), false);
}

void VideoRecording::send(ImageRef image, bool held) {
  std::lock_guard lock(sendMutex_);
  const double time = now();
  lastSent_ = time;
  holding_ = held;
  const bool queued = queue_->asyncIfIdle([recorder = recorder_.get(), image = std::move(image), time] {
    const std::vector<uint8_t> upright = image->uprightPixels();
    const uint32_t width = image->displayWidth();
    const bool taken = recorder->appendFrame(upright.data(), width, image->displayHeight(), width * 4, time);
    FrameStats::recordRecordingFrame(!taken);
  });
  if (!queued) FrameStats::recordRecordingFrame(true);
}

void VideoRecording::holdIfIdle() {
  {
    std::lock_guard lock(sendMutex_);
    if (now() - lastSent_ < (holding_ ? kFrameSeconds : kHoldAfterSeconds)) return;
  }
  if (const ImageRef shown = heldPicture_ ? heldPicture_() : nullptr) send(shown, true);
}

void VideoRecording::placeIndicator(const QRect& picture) {
  indicator_->adjustSize();
  indicator_->move(picture.topLeft() + QPoint(10, 10));
}

void VideoRecording::updateIndicator() {
  const QString elapsed = elapsedText(elapsedSeconds());
  // The red dot is the recording's sign, as on every recorder.
  QString text = QStringLiteral("<span style=\"color:#ff3030\">\u25cf</span> %1").arg(elapsed);
  if (withoutSound_ && !soundNoticeGiven_) text += QStringLiteral(" \u2014 no sound input, recording without sound");
  indicator_->setText(text);
  indicator_->adjustSize();
  if (withoutSound_ && !soundNoticeGiven_ && elapsedSeconds() > 4) soundNoticeGiven_ = true;
  indicator_->window()->setWindowTitle(QStringLiteral("Recording %1 \u2014 %2").arg(elapsed, windowTitle_));
}

void VideoRecording::failed(const QString& reason) {
  stop();
  showProblem(QStringLiteral("Recording Stopped"),
              QStringLiteral("The recording stopped because %1. What was recorded is kept in \u201c%2\u201d.")
                  .arg(reason, QDir::toNativeSeparators(lastFile_)));
}

void VideoRecording::showProblem(const QString& title, const QString& text) {
  Log("%s: %s", title.toUtf8().constData(), text.toUtf8().constData());
  FailureBox::show(indicator_->window(), title, text);
}

}  // namespace tavimo
