#include "NotificationCenter.h"

#include "platform/core/Threads.h"

namespace tavimo {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may post from threads that outlive static destruction.
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, Handler handler) {
  std::lock_guard lock(mutex_);
  const ObserverToken token = nextToken_++;
  observers_.push_back({token, std::move(name), std::move(handler)});
  return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::postNotification(std::string name, const void* object) {
  Notification notification{std::move(name), object};
  if (isMainThread()) {
    deliver(notification);
  } else {
    runOnMainThread([this, notification = std::move(notification)] { deliver(notification); }, false);
  }
}

void NotificationCenter::deliver(const Notification& notification) {
  // Handlers run outside the lock, so one may add or remove observers, or post again.
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const Observer& o : observers_) {
      if (o.name == notification.name) handlers.push_back(o.handler);
    }
  }
  for (const Handler& handler : handlers) handler(notification);
}

}  // namespace tavimo
