#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "app/settings/DesktopPreferences.h"
#include "app/settings/PreferencesDialog.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

// The switches read as on until turned off, show what is stored, and store each change at
// once, from the keyboard as from the mouse.
TEST(PreferencesDialogTest, SwitchesShowAndStoreTheirKeysAtOnce) {
  testing::qtApp();
  auto store = UserDefaults::inMemory();
  EXPECT_TRUE(DesktopPreferences::flash(*store));
  EXPECT_TRUE(DesktopPreferences::shutterSound(*store));
  store->setBool(false, DesktopPreferences::kShutterSound);

  PreferencesDialog dialog(*store);
  dialog.show();
  EXPECT_TRUE(dialog.flash()->isChecked());
  EXPECT_FALSE(dialog.shutterSound()->isChecked());
  EXPECT_EQ(dialog.flash()->accessibleName(), QStringLiteral("Flash"));
  EXPECT_EQ(dialog.shutterSound()->accessibleName(), QStringLiteral("Shutter Sound"));
  EXPECT_TRUE(dialog.recordSound()->isChecked());

  dialog.flash()->setFocus();
  QTest::keyClick(dialog.flash(), Qt::Key_Space);
  EXPECT_FALSE(DesktopPreferences::flash(*store));
  QTest::mouseClick(dialog.shutterSound(), Qt::LeftButton);
  EXPECT_TRUE(DesktopPreferences::shutterSound(*store));
  ASSERT_TRUE(store->objectForKey(DesktopPreferences::kFlash).has_value());
}

}  // namespace
}  // namespace tavimo
