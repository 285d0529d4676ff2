/*
 * Runs the camera list against fake cameras and checks its rows, its checkmark and what a tap
 * writes under "cameraID". The tests that build a list take a fresh store first, then register the
 * cameras, then make the picker, so that it finds both in place. As locals they go in reverse
 * order, so the picker's holder goes before the cameras are unregistered.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/browser/TavimoViewController.h"
#include "app/capture/CameraPicker.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace tavimo {
namespace {

using Position = CaptureDevicePosition;

// The list holds the same objects as the provider, in the same order, so a test can find a camera
// by its row and unplug it while the picker is up.
struct Cameras {
  std::shared_ptr<FakeCameraProvider> provider = std::make_shared<FakeCameraProvider>();
  std::vector<std::shared_ptr<FakeCamera>> list;
  explicit Cameras(const std::vector<std::pair<std::string, Position>>& cameras) {
    for (const auto& [id, position] : cameras) {
      list.push_back(FakeCamera::make(id, position));
      provider->add(list.back());
    }
    registerCameraProvider(provider);
  }
  ~Cameras() { unregisterCameraProviders(); }
};

struct Picker : testing::OnAStack {
  CameraPicker* picker;
  // The default argument runs make() before the base is built; Qt needs its application object
  // before the first widget.
  explicit Picker(CameraPicker* made = make()) : OnAStack(made, true), picker(made) {}
  TableView* table() const { return picker->tableView(); }

 private:
  static CameraPicker* make() {
    testing::widgetsApp();
    return new CameraPicker(TableView::Style::Grouped);
  }
};

QStringList rowTexts(const TableView* table) {
  QStringList texts;
  for (int r = 0; r < table->numberOfRowsInSection(0); ++r)
    texts << table->cellForRowAtIndexPath({0, r})->textLabel()->text();
  return texts;
}

TEST(CameraPickerTest, OneRowPerCameraWithTheSelectedOneChecked) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Position>> cameras;
    std::optional<std::string> stored;
    // The row expected to carry the checkmark, or -1 for none.
    int checked;
  };
  // With nothing stored the last front camera wins: back, f1, f2 gives row 2. A lone back camera
  // is still chosen, at row 0. A stored name that matches no camera checks no row; the default
  // does not step in.
  const Case cases[] = {
      {"one camera, stored", {{"back", Position::Back}}, "back", 0},
      {"one camera, none stored: the default choice", {{"back", Position::Back}}, std::nullopt, 0},
      {"back and front, none stored", {{"back", Position::Back}, {"front", Position::Front}}, std::nullopt, 1},
      {"front and back, none stored", {{"front", Position::Front}, {"back", Position::Back}}, std::nullopt, 0},
      {"back, front, front: the last front",
       {{"b", Position::Back}, {"f1", Position::Front}, {"f2", Position::Front}},
       std::nullopt,
       2},
      {"stored back among two", {{"back", Position::Back}, {"front", Position::Front}}, "back", 0},
      {"stored camera absent", {{"back", Position::Back}, {"front", Position::Front}}, "gone", -1},
      {"no camera", {}, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = testing::freshStore();
    if (c.stored) store->setValue(*c.stored, "cameraID");
    Cameras cameras(c.cameras);
    Picker p;
    EXPECT_EQ(p.picker->title(), "Camera Selection");
    QStringList expected;
    for (const auto& camera : cameras.list) expected << QString::fromStdString(camera->localizedName());
    EXPECT_EQ(rowTexts(p.table()), expected);
    EXPECT_EQ(testing::checkedRow(p.table()), c.checked);
    EXPECT_EQ(store->objectForKey("cameraID").has_value(), c.stored.has_value()) << "showing the list stores nothing";
  }
}

TEST(CameraPickerTest, ATapStoresTheCameraAndMovesTheCheckmark) {
  auto store = testing::freshStore();
  Cameras cameras({{"back", Position::Back}, {"front", Position::Front}});
  Picker p;
  // Nothing is stored, so the front camera in row 1 starts out checked and a tap on row 0 has to
  // move the mark.
  ASSERT_EQ(testing::checkedRow(p.table()), 1);
  // The second round taps the row that is already checked, which must not clear the mark or the
  // stored value.
  for (int twice = 0; twice < 2; ++twice) {
    testing::tapRow(p.table()->cellForRowAtIndexPath({0, 0}));
    EXPECT_EQ(store->objectForKey("cameraID"), Value(std::string("back")));
    EXPECT_EQ(testing::checkedRow(p.table()), 0);
    EXPECT_FALSE(p.table()->indexPathForSelectedRow().has_value());
    EXPECT_EQ(p.top(), p.picker);
  }
}

TEST(CameraPickerTest, ATapOnACameraUnpluggedSinceItWasShownChoosesNoOther) {
  auto store = testing::freshStore();
  Cameras cameras({{"first", Position::Back}, {"second", Position::Back}, {"third", Position::Back}});
  Picker p;
  // Fetched before the unplugging, so the tap goes to the row the user saw, not to what row 1 has
  // become.
  TableViewCell* second = p.table()->cellForRowAtIndexPath({0, 1});
  cameras.list[1]->unplug();
  // Row 1 is now the third camera in the platform's list; the user tapped the second.
  testing::tapRow(second);
  EXPECT_FALSE(store->objectForKey("cameraID").has_value());
  EXPECT_EQ(rowTexts(p.table()), (QStringList{"Test Camera first", "Test Camera third"}));
  // The list has caught up by now, so row 1 means the third camera and a tap there stores it.
  testing::tapRow(p.table()->cellForRowAtIndexPath({0, 1}));
  EXPECT_EQ(store->stringForKey("cameraID"), "third");
}

TEST(CameraPickerTest, PortraitOnly) {
  EXPECT_TRUE(CameraPicker::shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
  for (auto o : {InterfaceOrientation::PortraitUpsideDown, InterfaceOrientation::LandscapeLeft,
                 InterfaceOrientation::LandscapeRight}) {
    EXPECT_FALSE(CameraPicker::shouldAutorotateToInterfaceOrientation(o));
  }
}

}  // namespace
}  // namespace tavimo
