#include "QtURLOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/core/Log.h"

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
    return false;
  }
  return true;
}

}  // namespace tavimo
