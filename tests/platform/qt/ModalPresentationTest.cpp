/*
 * Presents a field over a window's root widget, then dismisses it, and checks after each step what
 * is visible, which widget has the focus and which objects still live. Each test builds a fresh
 * Scene, calls presentOver first and dismissAnimated after it, because a dismissal ends with the
 * presentation and its content deleted. The scene therefore watches both through QPointer, which
 * turns null when its object goes.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "platform/qt/ModalPresentation.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

// A window whose content is one root widget holding a focused field, as the window holds
// its navigation stack.
struct Scene {
  // Members are initialised in the order they are declared, so this must stay first: the widgets
  // below are made before the constructor's body runs.
  bool app = (testing::qtApp(), true);  // before any widget
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QWidget* root = new QWidget;
  QLineEdit* field = new QLineEdit(root);
  QPointer<QWidget> content = new QLineEdit;
  QPointer<ModalPresentation> presentation = new ModalPresentation(content);

  Scene() {
    testing::qtApp();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window->resize(480, 732);
    window->show();
    field->setFocus();
    presentation->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  }
};

TEST(ModalPresentationTest, CoversTheWindowUntilDismissedThenGoes) {
  for (bool animated : {true, false}) {
    SCOPED_TRACE(animated ? "animated" : "at once");
    Scene s;
    // The spy keeps its count after the presentation is deleted, so it can still be read at the
    // end.
    QSignalSpy dismissed(s.presentation.data(), &ModalPresentation::didDismiss);
    s.presentation->presentOver(s.root, animated);
    EXPECT_TRUE(s.presentation->isPresented());
    EXPECT_EQ(s.presentation->isAnimating(), animated);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.presentation->isAnimating(); }, 3000));
    EXPECT_EQ(s.content->parentWidget(), s.window.get());
    EXPECT_EQ(s.content->geometry(), s.window->rect());
    EXPECT_TRUE(s.content->isVisible());
    EXPECT_FALSE(s.root->isVisible()) << "nothing under it can be reached";
    EXPECT_EQ(s.window->focusWidget(), s.content.data());
    s.window->resize(600, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.content->geometry(), s.window->rect());

    s.presentation->dismissAnimated(animated);
    // What was covered is back at once, with the keyboard; the content goes after the flip.
    if (s.presentation) {
      EXPECT_FALSE(s.presentation->isPresented());
    }
    EXPECT_TRUE(s.root->isVisible());
    EXPECT_EQ(s.window->focusWidget(), s.field);
    // The wait runs the event loop, which the flip and the deletions need to finish.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.presentation.isNull() && s.content.isNull(); }, 3000));
    EXPECT_EQ(dismissed.count(), 1);
  }
}

TEST(ModalPresentationTest, ADismissalDuringTheOpeningFlipEndsItFirst) {
  Scene s;
  s.presentation->presentOver(s.root, true);
  ASSERT_TRUE(s.presentation->isAnimating());
  s.presentation->dismissAnimated(true);
  EXPECT_TRUE(s.root->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.presentation.isNull() && s.content.isNull(); }, 3000));
  // No picture of the transition is left over the window.
  QCoreApplication::processEvents();
  // The content is deleted by now, so a visible direct child other than the root would be a
  // leftover.
  for (QWidget* child : s.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != s.root) {
      EXPECT_FALSE(child->isVisible());
    }
  }
}

}  // namespace
}  // namespace tavimo
