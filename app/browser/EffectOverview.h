#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/browser/EffectGridRenderer.h"
#include "app/capture/FrameTaps.h"
#include "app/capture/PictureFormat.h"
#include "platform/qt/ViewController.h"

namespace tavimo {

class EffectOverviewCell;

// All nine effects at once, live on the camera picture, in the strip's order: a screen
// pushed over the main screen. Clicking a cell, or moving to it with the arrow keys and
// pressing Enter, closes the grid and rests the strip on that effect's page as a swipe
// there would; Escape, the back button or G close it and leave the page as it was.
//
// While it is shown the grid has effects of its own, one per cell, reading the same stored
// settings as the strip's, and taps the camera's frames before any effect: nothing is
// captured twice, and the strip keeps its own effects and pictures.
class EffectOverview : public ViewController {
  Q_OBJECT

 public:
  // `frames` are the live frames to tap; `currentCell` is marked as the strip's effect;
  // the cells' effects are made for pages of `pageSize`, as the strip's are, and the cells'
  // pictures have the pages' `shape`; `choose` rests the strip on the page of a chosen cell.
  EffectOverview(std::shared_ptr<FrameTaps> frames, int32_t currentCell, Size pageSize, PictureShape shape,
                 std::function<void(int32_t cell)> choose, QWidget* parent = nullptr);
  ~EffectOverview() override;

  // Closes the grid and rests the strip on the page of `cell` (0 to 8).
  void chooseCell(int32_t cell);
  // Closes the grid; the strip stays as it is.
  void close();

  // For the screen's tests.
  EffectOverviewCell* cellAt(int32_t cell) const { return cells_.at(static_cast<size_t>(cell)); }
  int32_t currentCell() const { return currentCell_; }
  int32_t selectedCell() const { return selectedCell_; }
  bool isRunning() const { return renderer_ != nullptr; }
  uint64_t framesShown() const { return framesShown_; }

  void viewWillAppear() override;
  void viewDidDisappear() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void start();
  void stop();
  void select(int32_t cell);
  void layoutCells();
  void showPictures(EffectGridRenderer::Pictures pictures, uint64_t nanos);

  std::shared_ptr<FrameTaps> frames_;
  Size pageSize_;
  PictureShape shape_;
  std::function<void(int32_t cell)> choose_;
  FrameTaps::Token tap_ = 0;
  std::array<EffectOverviewCell*, EffectGridRenderer::kCellCount> cells_{};
  int32_t currentCell_ = 0;
  int32_t selectedCell_ = 0;
  uint64_t framesShown_ = 0;

  std::unique_ptr<EffectGridRenderer> renderer_;
  // Lets pictures already on their way to the main thread tell whether the renderer that
  // made them is still the one running.
  std::shared_ptr<std::atomic<bool>> live_;
};

}  // namespace tavimo
