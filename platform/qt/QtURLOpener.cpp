#include "QtURLOpener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

#include "platform/core/Log.h"
#include "platform/qt/FailureBox.h"

namespace tavimo {

bool QtURLOpener::openURL(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme();  // QUrl keeps schemes in lower case
  if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      address.host().isEmpty()) {
    Log("Not opening \"%s\": only http and https addresses are opened", url.c_str());
    return false;
  }
  if (!QDesktopServices::openUrl(address)) {
    Log("The desktop could not open %s", url.c_str());
    // Said to the user too, naming what is missing: a link that silently does nothing reads
    // as a broken button.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      const QString missing =
          QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
              ? QStringLiteral("no web browser can be started: xdg-open (from xdg-utils) is not installed")
              : QStringLiteral("the desktop has no web browser for it");
      FailureBox::show(QApplication::activeWindow(), QStringLiteral("Could Not Open the Link"),
                       QStringLiteral("\u201c%1\u201d could not be opened: %2.").arg(address.toString(), missing));
    }
    return false;
  }
  return true;
}

}  // namespace tavimo
