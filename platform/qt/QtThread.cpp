#include "QtThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/qt/QtThreadRunner.h"

namespace tavimo {

void runOnQtThread(const std::function<void()>& block) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    block();
    return;
  }
  static QtThreadRunner* runner = [app] {
    auto* r = new QtThreadRunner;  // process-wide, like the application
    r->moveToThread(app->thread());
    return r;
  }();
  // The call is by name, so no slot object changes hands.
  QMetaObject::invokeMethod(runner, "run", Qt::BlockingQueuedConnection,
                            Q_ARG(void*, const_cast<std::function<void()>*>(&block)));
}

}  // namespace tavimo
