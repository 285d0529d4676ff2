#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "platform/core/Log.h"
#include "platform/qt/QtURLOpener.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

// Stands in for the desktop's browser and for every other handler, so nothing is launched.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url.toString()); }
};

TEST(QtURLOpenerTest, OnlyWebAddressesReachTheDesktop) {
  testing::qtApp();
  UrlRecorder desktop;
  const QStringList schemes = {"http", "https", "file", "mailto", "ftp", "javascript", "tavimo"};
  for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &desktop, "open");

  struct Case {
    const char* url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"http://store.example/WebObjects/MZStore.woa/wa/viewContentsUserReviews?id=1&type=Purple+Software", true},
      {"https://store.example/review", true},
      {"HTTPS://store.example/upper", true},
      {"file:///etc/passwd", false},
      {"mailto:someone@tavimo.example", false},
      {"ftp://store.example/", false},
      {"javascript:alert(1)", false},
      {"tavimo://settings", false},
      {"store.example/no-scheme", false},
      {"http://", false},
      {"", false},
  };
  QtURLOpener opener;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    desktop.opened.clear();
    LogCapture log;
    EXPECT_EQ(opener.openURL(c.url), c.opens);
    EXPECT_EQ(desktop.opened.size(), c.opens ? 1 : 0);
    EXPECT_EQ(log.lines().size(), c.opens ? 0u : 1u);
    if (!c.opens) {
      EXPECT_EQ(log.count(std::string("Not opening \"") + c.url + "\": only http and https addresses are opened"), 1u);
    }
  }
  for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace
}  // namespace tavimo

#include "QtURLOpenerTest.moc"
