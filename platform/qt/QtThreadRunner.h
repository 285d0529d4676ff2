#pragma once

#include <QObject>
#include <functional>

namespace tavimo {

// Lives on the Qt thread and runs there what other threads hand it (see runOnQtThread).
class QtThreadRunner : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void run(void* block) { (*static_cast<const std::function<void()>*>(block))(); }
};

}  // namespace tavimo
