#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tavimo {

class ImageItem;

// One way to share an image item: an entry of the share menu. The menu decides nothing about
// the service; the service tells the menu how its share ended, once.
class SharingService {
 public:
  enum class Outcome { Finished, Failed, Cancelled };

  struct Result {
    Outcome outcome = Outcome::Cancelled;
    // For a failure: what the user is shown, in plain words naming the folder or program.
    QString failureTitle;
    QString failureText;
    // For a share that wrote a file the user may want to find again: where it went.
    QString savedPath;

    static Result finished(QString savedPath = {}) { return {Outcome::Finished, {}, {}, std::move(savedPath)}; }
    static Result cancelled() { return {Outcome::Cancelled, {}, {}, {}}; }
    static Result failed(QString title, QString text) {
      return {Outcome::Failed, std::move(title), std::move(text), {}};
    }
  };
  using Completion = std::function<void(const Result& result)>;

  SharingService() = default;
  SharingService(const SharingService&) = delete;
  SharingService& operator=(const SharingService&) = delete;
  virtual ~SharingService();

  // The menu entry's text, which is also its accessible name.
  virtual QString title() const = 0;
  // A resource path of the entry's icon; none by default.
  virtual QString iconPath() const { return {}; }
  // Whether the service can work here (a program it needs exists); only then is it listed.
  virtual bool isAvailable() const { return true; }
  // Shares `item`, with `parent` as the window of any dialog. Calls `done` exactly once, on
  // the main thread, before returning or later; the service outlives that call.
  virtual void share(const ImageItem& item, QWidget* parent, Completion done) = 0;
};

}  // namespace tavimo
