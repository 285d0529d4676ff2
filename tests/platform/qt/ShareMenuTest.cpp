/*
 * Opens the share menu over a small window with a toolbar and works it with keys, clicks and
 * triggered actions. The surroundings are arranged first, with FakePrograms for the helper
 * programs and ScopedEnvironment for the pictures folder, and then Screen::share() builds and
 * shows the menu. SharingNotifications records what is posted while a test runs. The menu deletes
 * itself when the share is over, so tests hold it in a QPointer and wait for that to become null
 * before they check the outcome.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/ImageItem.h"
#include "platform/qt/SaveAsService.h"
#include "platform/qt/ShareMenu.h"
#include "platform/qt/SharingKit.h"
#include "platform/qt/Toolbar.h"
#include "tests/platform/qt/QtTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

using testing::FakePrograms;
using testing::ScopedEnvironment;
using testing::SharingNotifications;

// A window with a toolbar at the bottom holding a shutter, as the main screen has.
struct Screen {
  // The application object comes before any widget.
  struct App {
    // Members are built in the order of their declaration, so this one has to stay above the
    // window.
    App() { testing::qtApp(); }
  } app;
  QWidget window;
  Toolbar* toolbar = nullptr;
  BarButtonItem* shutter = nullptr;
  Screen() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    toolbar = new Toolbar(&window);
    layout->addWidget(toolbar);
    shutter = new BarButtonItem(QStringLiteral(":/icons/shutter.svg"), QStringLiteral("Shutter"),
                                BarButtonItem::Style::Plain, nullptr, &window);
    toolbar->setItems({BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace, 0, &window), shutter});
    window.resize(360, 528);
    window.show();
    // The menu is placed from the toolbar's position on the screen, so the window has to be
    // showing before share() is called. A constructor cannot use the fatal ASSERT macros.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  ShareMenu* share() {
    // The item lives only until this function returns, while the menu stays open and is answered
    // later.
    ImageItem item(testing::noisyPicture(kImageOrientationRight), QStringLiteral("Funny Image"));
    item.setText(QStringLiteral("Image taken with Tavimo. Get it at https://tavimo.example/get"));
    ShareMenu* menu = SharingKit::menuForItem(item, &window);
    menu->showFromToolbar(toolbar, shutter);
    return menu;
  }
};

// Separators are written as "---", so that their place in the menu is compared too.
QStringList entries(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions())
    texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
  return texts;
}

// What a screen reader hears for each entry.
QStringList accessibleEntries(QMenu* menu) {
  QStringList names;
  // Without an accessible interface the list stays empty, and the comparison with the expected
  // entries fails. Nameless children become "---", to match entries().
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
  for (int i = 0; iface && i < iface->childCount(); ++i) {
    const QString name = iface->child(i)->text(QAccessible::Name);
    names << (name.isEmpty() ? QStringLiteral("---") : name);
  }
  return names;
}

// Searches the menu's own actions by exact text and not its submenus, so an entry under "More..."
// has to be looked up in moreMenu(). Gives null when there is no match.
QAction* entry(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

TEST(ShareMenuTest, ServicesThenMoreAndCancelAboveTheToolbar) {
  struct Case {
    const char* name;
    QStringList programs;
    QStringList entries;
    QStringList more;
  };
  const Case cases[] = {
      {"a desktop with xdg-utils",
       {"xdg-email", "xdg-open"},
       {"Save to Pictures", "Copy Image", "Email...", "More...", "---", "Cancel"},
       {"Save As...", "Open in Image Viewer"}},
      {"neither xdg-email nor xdg-open",
       {},
       {"Save to Pictures", "Copy Image", "More...", "---", "Cancel"},
       {"Save As..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set up before the menu is built, since the email and image viewer entries depend on the
    // programs found.
    FakePrograms programs;
    for (const QString& program : c.programs) programs.add(program);
    Screen screen;
    SharingNotifications notifications;
    QPointer<ShareMenu> menu = screen.share();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->title(), "Share");
    EXPECT_EQ(menu->accessibleName(), "Share");
    EXPECT_EQ(entries(menu), c.entries);
    EXPECT_EQ(accessibleEntries(menu), c.entries) << "every entry is named by its text";
    EXPECT_EQ(entries(menu->moreMenu()), c.more);
    EXPECT_EQ(accessibleEntries(menu->moreMenu()), c.more);
    EXPECT_EQ(menu->activeAction()->text(), "Save to Pictures") << "Enter takes the first entry";

    // Risen from the toolbar, over the shutter, inside the window.
    const QRect shown = menu->geometry();
    const QPoint toolbarTop = screen.toolbar->mapToGlobal(QPoint(0, 0));
    const QPoint shutterCentre = screen.shutter->button()->mapToGlobal(screen.shutter->button()->rect().center());
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // menu, which has to be the toolbar's top.
    EXPECT_EQ(shown.bottom() + 1, toolbarTop.y());
    EXPECT_GE(shown.left(), screen.window.mapToGlobal(QPoint(0, 0)).x());
    EXPECT_LE(shown.right(), screen.window.mapToGlobal(QPoint(screen.window.width(), 0)).x());
    EXPECT_TRUE(shown.left() <= shutterCentre.x() && shutterCentre.x() <= shown.right());
    EXPECT_TRUE(notifications.names.empty()) << "nothing is over while the menu is open";
    menu->close();
    // The menu is waited for here, so that it is gone before the window and the fake programs are.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
  }
}

TEST(ShareMenuTest, EveryWayOutPostsOneNotification) {
  struct Case {
    const char* name;
    // Returns nothing, which is what allows the steps below to use ASSERT inside their lambdas.
    std::function<void(ShareMenu*)> act;
    std::string_view notification;
    bool savesAPicture;
  };
  const std::vector<Case> cases = {
      {"Enter on the first entry", [](ShareMenu* m) { QTest::keyClick(m, Qt::Key_Return); },
       kSharingDidFinishNotification, true},
      {"down to Copy Image and Enter",
       [](ShareMenu* m) {
         // The menu opens with its first entry active, so a single Down reaches the second one,
         // "Copy Image".
         QTest::keyClick(m, Qt::Key_Down);
         QTest::keyClick(m, Qt::Key_Return);
       },
       kSharingDidFinishNotification, false},
      {"Cancel", [](ShareMenu* m) { entry(m, QStringLiteral("Cancel"))->trigger(); }, kSharingDidCancelNotification,
       false},
      {"Escape", [](ShareMenu* m) { QTest::keyClick(m, Qt::Key_Escape); }, kSharingDidCancelNotification, false},
      {"a click outside the menu", [](ShareMenu* m) { QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(-20, -20)); },
       kSharingDidCancelNotification, false},
      {"More... opened and closed, then Escape",
       [](ShareMenu* m) {
         m->setActiveAction(m->moreMenu()->menuAction());
         // Right opens the submenu of the active entry, as it would for someone using the
         // keyboard.
         QTest::keyClick(m, Qt::Key_Right);
         ASSERT_TRUE(QTest::qWaitFor([&] { return m->moreMenu()->isVisible(); }));
         QTest::keyClick(m->moreMenu(), Qt::Key_Escape);
         // Gives the event loop time to close the outer menu too, if the Escape had wrongly
         // reached it.
         QTest::qWait(30);
         ASSERT_TRUE(m->isVisible()) << "closing the list of further services returns to the menu";
         QTest::keyClick(m, Qt::Key_Escape);
       },
       kSharingDidCancelNotification, false},
      {"Save As... and its dialog closed",
       [](ShareMenu* m) {
         entry(m->moreMenu(), QStringLiteral("Save As..."))->trigger();
         // The cast is unchecked and relies on this name belonging to the SaveAsService.
         auto* service = static_cast<SaveAsService*>(m->service(QStringLiteral("Save As...")));
         ASSERT_TRUE(service->dialog());
         service->dialog()->reject();
       },
       kSharingDidCancelNotification, false},
  };
  // The clipboard is used below before a Screen exists, and it needs the application object.
  testing::qtApp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir pictures;
    // A new folder for each case, so the files counted at the end come from that case alone.
    ScopedEnvironment env("XDG_PICTURES_DIR", pictures.path().toLocal8Bit());
    QGuiApplication::clipboard()->clear();
    Screen screen;
    SharingNotifications notifications;
    QPointer<ShareMenu> menu = screen.share();
    // The address is noted while the menu exists, because it is deleted before the comparison. It
    // is compared and never followed.
    const void* sender = menu.data();
    c.act(menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); })) << "the menu goes once the share is over";
    // A little longer after the menu has gone, so that a second notification arriving late would
    // be seen.
    QTest::qWait(30);
    EXPECT_EQ(notifications.names, std::vector<std::string>{std::string(c.notification)});
    EXPECT_EQ(notifications.objects, std::vector<const void*>{sender});
    // Saved pictures go to a Tavimo folder inside the pictures folder; copying, cancelling and a
    // dismissed dialog must leave none there.
    EXPECT_EQ(testing::entriesOf(pictures.path() + QStringLiteral("/Tavimo")).size(), c.savesAPicture ? 1 : 0);
    EXPECT_EQ(screen.window.findChildren<QMessageBox*>().size(), 0);
  }
}

TEST(ShareMenuTest, AFailureIsShownAndPostsFailed) {
  QTemporaryDir dir;
  // A regular file where the path needs a folder makes saving fail whatever the user's
  // permissions, even for root.
  QFile blocker(dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  const QString pictures = dir.filePath(QStringLiteral("file/Pictures"));
  ScopedEnvironment env("XDG_PICTURES_DIR", pictures.toLocal8Bit());
  Screen screen;
  SharingNotifications notifications;
  QPointer<ShareMenu> menu = screen.share();
  QTest::keyClick(menu, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }));
  EXPECT_EQ(notifications.names, std::vector<std::string>{std::string(kSharingDidFailNotification)});

  // The message belongs to the window and not to the menu, so it is still there after the menu has
  // gone.
  QPointer<QMessageBox> box = screen.window.findChild<QMessageBox*>();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), "Could Not Save the Picture");
  EXPECT_EQ(box->text(), "Could Not Save the Picture");
  // The text names the chosen folder and also the part of the path that is in the way. Both values
  // go into a single arg() call, so a percent sign in the first path is not taken for a
  // placeholder.
  EXPECT_EQ(box->informativeText(),
            QStringLiteral("The picture could not be saved in the folder \u201c%1/Tavimo\u201d: \u201c%2\u201d is "
                           "a regular file, not a folder.")
                .arg(pictures, dir.filePath(QStringLiteral("file"))));
  ASSERT_EQ(box->buttons().size(), 1);
  EXPECT_EQ(box->buttons()[0]->accessibleName(), box->buttons()[0]->text());
  QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }));
  EXPECT_EQ(notifications.names.size(), 1u) << "closing the message posts nothing more";
}

}  // namespace
}  // namespace tavimo
