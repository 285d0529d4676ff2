#include "QtThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tavimo {

void runOnQtThread(const std::function<void()>& block) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    block();
    return;
  }
  QMetaObject::invokeMethod(
      app, [&block] { block(); }, Qt::BlockingQueuedConnection);
}

}  // namespace tavimo
