#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include "app/capture/PictureFormat.h"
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
  // On the box and its label: a check box takes clicks there, not across the whole row.
  QTest::mouseClick(dialog.shutterSound(), Qt::LeftButton, {}, QPoint(8, dialog.shutterSound()->height() / 2));
  EXPECT_TRUE(DesktopPreferences::shutterSound(*store));
  ASSERT_TRUE(store->objectForKey(DesktopPreferences::kFlash).has_value());
}

// The picture's choices show the format the next camera start would use (a run's command
// line included), store the user's pick at once, which then outlasts that run's override,
// and say so; the countdown's length is stored as seconds.
TEST(PreferencesDialogTest, PictureChoicesShowTheFormatInUseAndStoreTheUsersPick) {
  testing::qtApp();
  auto store = UserDefaults::inMemory();
  EXPECT_EQ(currentPictureFormat(*store), PictureFormat{}) << "Standard portrait while nothing is stored";
  store->setValue("large", kPictureSizeKey);
  store->setValue("sideways", kPictureShapeKey);
  setPictureFormatOverride({std::nullopt, PictureShape::Landscape});
  EXPECT_EQ(currentPictureFormat(*store), (PictureFormat{PictureSize::Large, PictureShape::Landscape}));

  PreferencesDialog dialog(*store);
  QSignalSpy changed(&dialog, &PreferencesDialog::pictureFormatChanged);
  dialog.show();
  EXPECT_EQ(dialog.pictureSize()->currentText(), QStringLiteral("Large (960 x 720)"));
  EXPECT_EQ(dialog.pictureShape()->currentText(), QStringLiteral("Landscape"));
  EXPECT_EQ(dialog.countdown()->currentText(), QStringLiteral("3 seconds"));
  for (QComboBox* box : {dialog.pictureSize(), dialog.pictureShape(), dialog.countdown()})
    EXPECT_FALSE(box->accessibleName().isEmpty());
  EXPECT_EQ(dialog.focusWidget(), dialog.pictureSize()) << "the dialog opens on its first choice";

  QTest::keyClick(dialog.pictureSize(), Qt::Key_Down);
  EXPECT_EQ(store->stringForKey(kPictureSizeKey), "full");
  dialog.pictureShape()->setFocus();
  QTest::keyClick(dialog.pictureShape(), Qt::Key_Up);
  EXPECT_EQ(store->stringForKey(kPictureShapeKey), "portrait");
  EXPECT_EQ(currentPictureFormat(*store), (PictureFormat{PictureSize::Full, PictureShape::Portrait}))
      << "the pick ends the run's override";
  EXPECT_EQ(changed.count(), 2);

  dialog.countdown()->setFocus();
  QTest::keyClick(dialog.countdown(), Qt::Key_Down);
  EXPECT_EQ(DesktopPreferences::countdownSeconds(*store), 5);
  EXPECT_EQ(changed.count(), 2) << "the countdown is no picture format";
  setPictureFormatOverride({});
}

}  // namespace
}  // namespace tavimo
