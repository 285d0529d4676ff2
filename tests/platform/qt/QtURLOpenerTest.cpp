/*
 * Checks which addresses QtURLOpener hands to the desktop and what it reports when it does not
 * open one. In the first test a recording object is registered as the QDesktopServices handler, so
 * accepted addresses end up in a list. The second test takes the opening program away and looks
 * for the message box. Both read the log through LogCapture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QUrl>

#include "platform/core/Log.h"
#include "platform/qt/QtURLOpener.h"
#include "tests/platform/qt/QtTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

// Stands in for the desktop's browser and for every other handler, so nothing is launched.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QStringList opened;
 public slots:
  // QDesktopServices calls this slot by the name given at registration, so the name and the QUrl
  // parameter must match it.
  void open(const QUrl& url) { opened.push_back(url.toString()); }
};

TEST(QtURLOpenerTest, OnlyWebAddressesReachTheDesktop) {
  testing::qtApp();
  UrlRecorder desktop;
  const QStringList schemes = {"http", "https", "file", "mailto", "ftp", "javascript", "tavimo"};
  // The schemes to be refused get the handler too, so one let through by mistake is recorded here.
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
    // A refusal logs exactly one line, and the check below finds the address quoted in it as it
    // was given.
    EXPECT_EQ(log.lines().size(), c.opens ? 0u : 1u);
    if (!c.opens) {
      EXPECT_EQ(log.count(std::string("Not opening \"") + c.url + "\": only http and https addresses are opened"), 1u);
    }
  }
  // Handlers are registered process-wide, while the recorder is local to this test.
  for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
}

// With nothing to open a web address, the user is told what is missing, not only the log.
TEST(QtURLOpenerTest, AnAddressNothingCanOpenSaysWhatIsMissing) {
  testing::qtApp();
  testing::FakePrograms programs;  // PATH without xdg-open
  QtURLOpener opener;
  LogCapture log;
  EXPECT_FALSE(opener.openURL("https://store.example/review"));
  EXPECT_EQ(log.count("The desktop could not open https://store.example/review"), 1u);
  QMessageBox* box = nullptr;
  // The opener was given no parent window, so the box is looked for among the top-level widgets.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<QMessageBox*>(top)) box = found;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Could Not Open the Link"));
  EXPECT_TRUE(box->informativeText().contains(QStringLiteral("xdg-open (from xdg-utils) is not installed")))
      << box->informativeText().toStdString();
  box->close();
}

}  // namespace
}  // namespace tavimo

#include "QtURLOpenerTest.moc"
