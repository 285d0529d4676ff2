#include "QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "platform/core/Threads.h"

namespace tavimo {

void installQtMainThread() {
  MainThread::adoptCurrentThread();
  QPointer<QCoreApplication> app = QCoreApplication::instance();
  MainThread::setPoster([app](std::function<void()> block) {
    // A block posted once the application is gone has nowhere to run; it is dropped, and
    // everything it holds is released on the posting thread.
    if (app.isNull()) return;
    QMetaObject::invokeMethod(app.data(), std::move(block), Qt::QueuedConnection);
  });
}

void uninstallQtMainThread() { MainThread::setPoster({}); }

}  // namespace tavimo
