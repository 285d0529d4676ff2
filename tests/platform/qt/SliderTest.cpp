/*
 * Drives a slider that holds a float through its setters, the mouse, the keys, the wheel and the
 * accessibility interface, and compares where the value ends up. A spy on valueChanged runs beside
 * each test, since setters must leave that signal silent and user input must make it fire. Each
 * test calls testing::qtApp() before it builds a slider, because Qt cannot construct a widget
 * without an application object.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/qt/Slider.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

// Takes the first argument of each recorded emission in order, so one comparison checks the
// number, order and values of the reports together.
std::vector<float> reported(const QSignalSpy& spy) {
  std::vector<float> values;
  for (const QList<QVariant>& call : spy) values.push_back(call.at(0).toFloat());
  return values;
}

// Order is the point: with the value set first, 40 is cut to 1, a minimum of 3 then lifts both the
// maximum and the value to 3, and a maximum of 25 leaves the value at 3.
TEST(SliderTest, ValuesAreClampedAgainstTheLimitsInForceWhenSet) {
  testing::qtApp();
  enum class Set { Minimum, Maximum, Value };
  struct Step {
    Set what;
    float to;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    float minimum, maximum, value;
  };
  // Ordered comparisons with NaN are false, so a clamp built on them alone can let it through; the
  // last case expects the 7 to stay.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"limits first, a value above them", {{Set::Minimum, 3}, {Set::Maximum, 25}, {Set::Value, 40}}, 3, 25, 25},
      {"limits first, a value below them", {{Set::Minimum, 3}, {Set::Maximum, 25}, {Set::Value, -12.7f}}, 3, 25, 3},
      {"the value before the limits is clamped to the default 0..1",
       {{Set::Value, 40}, {Set::Minimum, 3}, {Set::Maximum, 25}},
       3,
       25,
       3},
      {"a fraction stays a fraction",
       {{Set::Minimum, -255}, {Set::Maximum, 255}, {Set::Value, -12.7f}},
       -255,
       255,
       -12.7f},
      {"a new limit pulls the value in",
       {{Set::Minimum, 25}, {Set::Maximum, 200}, {Set::Value, 115}, {Set::Maximum, 100}},
       25,
       100,
       100},
      {"a minimum above the maximum pulls the maximum", {{Set::Maximum, 5}, {Set::Minimum, 8}}, 8, 8, 8},
      {"not a number changes nothing",
       {{Set::Minimum, -255}, {Set::Maximum, 255}, {Set::Value, 7}, {Set::Value, nan}},
       -255,
       255,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slider slider;
    QSignalSpy user(&slider, &Slider::valueChanged);
    for (const Step& step : c.steps) {
      if (step.what == Set::Minimum) slider.setMinimumValue(step.to);
      if (step.what == Set::Maximum) slider.setMaximumValue(step.to);
      if (step.what == Set::Value) slider.setValue(step.to);
    }
    EXPECT_EQ(slider.minimumValue(), c.minimum);
    EXPECT_EQ(slider.maximumValue(), c.maximum);
    EXPECT_EQ(slider.value(), c.value);
    // Values set in code are never reported as the user's.
    EXPECT_EQ(user.count(), 0);
  }
}

TEST(SliderTest, ADragReportsContinuouslyInFractions) {
  testing::qtApp();
  Slider slider;
  // 150 points of travel between the knob's two end positions: one point is 0.01.
  slider.setGeometry(0, 0, 150 + 2 * Slider::kKnobRadius, Slider::kHeight);
  slider.setMaximumValue(1.5f);
  slider.show();
  QSignalSpy user(&slider, &Slider::valueChanged);
  const int y = Slider::kHeight / 2;
  const int start = Slider::kKnobRadius;
  // Taking hold of the knob moves nothing; each move reports where it is.
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(start + 3, y));
  EXPECT_EQ(user.count(), 0);
  // The press lands 3 points right of the knob's centre and that offset is kept through the drag:
  // the pointer at start + 31 puts the knob at 28 points, which is 0.28 and not 0.31.
  for (int dx : {28, 53, 78}) QTest::mouseMove(&slider, QPoint(start + 3 + dx, y));
  // Released where the last move ended, so it adds no fourth report.
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(start + 3 + 78, y));
  EXPECT_EQ(reported(user), (std::vector<float>{0.28f, 0.53f, 0.78f}));
  // A press on the track away from the knob jumps there at once.
  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(start + 125, y));
  EXPECT_EQ(slider.value(), 1.25f);
  // Dragging past the end stops at the end.
  QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(start + 125, y));
  QTest::mouseMove(&slider, QPoint(start + 400, y));
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(start + 400, y));
  EXPECT_EQ(slider.value(), 1.5f);
}

TEST(SliderTest, KeysAndTheWheelStepToWholeNumbers) {
  testing::qtApp();
  struct Case {
    float from;
    Qt::Key key;
    float to;
  };
  // A fraction goes to the next whole number in the key's direction, also below zero: -12.7 gives
  // -13 to the left and -12 to the right. The page keys move by 51, a tenth of the 510 between the
  // limits, and 250 + 51 stops at 255.
  const Case cases[] = {
      {24.37f, Qt::Key_Right, 25}, {24.37f, Qt::Key_Up, 25},     {24.37f, Qt::Key_Left, 24}, {24.0f, Qt::Key_Down, 23},
      {-12.7f, Qt::Key_Left, -13}, {-12.7f, Qt::Key_Right, -12}, {0, Qt::Key_PageUp, 51},    {0, Qt::Key_PageDown, -51},
      {0, Qt::Key_Home, -255},     {0, Qt::Key_End, 255},        {250, Qt::Key_PageUp, 255}, {255, Qt::Key_Right, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " key " << c.key);
    Slider slider;
    slider.setMinimumValue(-255);
    slider.setMaximumValue(255);
    slider.setValue(c.from);
    slider.show();
    QSignalSpy user(&slider, &Slider::valueChanged);
    QTest::keyClick(&slider, c.key);
    EXPECT_EQ(slider.value(), c.to);
    // Right at 255 leaves the value alone, and a key that changes nothing must not report.
    EXPECT_EQ(user.count(), c.to == c.from ? 0 : 1);
  }

  Slider slider;
  slider.setMinimumValue(3);
  slider.setMaximumValue(25);
  slider.setValue(10.5f);
  slider.show();
  QSignalSpy user(&slider, &Slider::valueChanged);
  // Sends a vertical turn and tells whether it was accepted. sendEvent returns after the handler
  // has run, so the value can be checked at once. Qt counts 120 for one notch of a common wheel.
  const auto turn = [&](int delta) {
    QWheelEvent wheel(QPointF(20, 10), slider.mapToGlobal(QPointF(20, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&slider, &wheel);
    return wheel.isAccepted();
  };
  EXPECT_TRUE(turn(120));
  EXPECT_EQ(slider.value(), 11.0f);
  // Half notches (a touchpad) add up.
  turn(-60);
  EXPECT_EQ(slider.value(), 11.0f);
  turn(-60);
  EXPECT_EQ(slider.value(), 10.0f);
  EXPECT_EQ(reported(user), (std::vector<float>{11.0f, 10.0f}));
  // At an end the wheel is left to whatever scrolls around the slider.
  slider.setValue(25);
  EXPECT_FALSE(turn(120));
}

TEST(SliderTest, AScreenReaderSetsAndReadsTheFloatValue) {
  testing::qtApp();
  Slider slider;
  slider.setAccessibleName(QStringLiteral("Red"));
  slider.setMinimumValue(-255);
  slider.setMaximumValue(255);
  slider.show();
  QSignalSpy user(&slider, &Slider::valueChanged);
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&slider);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::Slider);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Red");
  QAccessibleValueInterface* value = a11y->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toDouble(), -255.0);
  EXPECT_EQ(value->maximumValue().toDouble(), 255.0);
  // A change through this interface counts as the user's, unlike setValue(), so it is reported.
  value->setCurrentValue(-12.7);
  EXPECT_EQ(slider.value(), -12.7f);
  // Read back as the number that was set, not as the float's binary expansion.
  EXPECT_EQ(value->currentValue().toDouble(), -12.7);
  value->setCurrentValue(999.0);
  EXPECT_EQ(slider.value(), 255.0f);
  a11y->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(slider.value(), 254.0f);
  // The 999 is reported as the clamped 255, not as the number asked for.
  EXPECT_EQ(reported(user), (std::vector<float>{-12.7f, 255.0f, 254.0f}));
}

}  // namespace
}  // namespace tavimo
