#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// A posted notification: its name and who posted it (not owned; may be null).
struct Notification {
  std::string name;
  const void* object = nullptr;
};

// Named notifications between parts that do not know each other. Observers register for a
// name, from any sender, and are called on the main thread: a post made there runs them
// before it returns, a post from another thread reaches them through the main loop.
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  using ObserverToken = uint64_t;

  static NotificationCenter& defaultCenter();

  // Calls `handler` for every post of `name`, whoever posts it, until removed.
  ObserverToken addObserver(std::string name, Handler handler);
  void removeObserver(ObserverToken token);
  void postNotification(std::string name, const void* object = nullptr);

 private:
  void deliver(const Notification& notification);

  struct Observer {
    ObserverToken token;
    std::string name;
    Handler handler;
  };
  std::mutex mutex_;
  std::vector<Observer> observers_;
  ObserverToken nextToken_ = 1;
};

// What the sharing kit posts when the user is done with a share.
inline constexpr std::string_view kSharingDidFinishNotification = "SharingDidFinishNotification";
inline constexpr std::string_view kSharingDidFailNotification = "SharingDidFailNotification";
inline constexpr std::string_view kSharingDidCancelNotification = "SharingDidCancelNotification";

}  // namespace tavimo
