#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qt/TableViewController.h"

namespace tavimo {

enum class InterfaceOrientation : int32_t;

// The list of the cameras, one row per camera in the platform's order, with a checkmark on
// the selected camera (CameraChoice.h: its default choice while none is stored, and
// none when the stored camera is absent). A tap stores the camera under "cameraID"; the
// running capture keeps its camera until its next set-up. The list of cameras is read anew
// for every question the table asks.
class CameraPicker : public TableViewController {
  Q_OBJECT

 public:
  // The phone's initWithStyle.
  explicit CameraPicker(TableView::Style style, QWidget* parent = nullptr);

  int numberOfSectionsInTableView(TableView* tableView) override;
  int numberOfRowsInSection(TableView* tableView, int section) override;
  TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

  static bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);

 protected:
  void viewDidLoad() override;

 private:
  // The camera each row shows, as the table last asked: a camera unplugged or plugged in
  // since then must not turn a tap into the choice of another camera than the row showed.
  std::vector<std::string> shownIDs_;
};

}  // namespace tavimo
