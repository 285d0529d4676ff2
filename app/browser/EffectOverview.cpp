/*
 * Shows a grid of live effect pictures and lets the user choose one by mouse or keyboard. While
 * the screen is visible, a tap on the camera frames feeds the renderer, whose worker posts each
 * finished set to the main thread, where showPictures fills the cells and asks for the next frame.
 * start() and stop() bracket that flow, and both may be called repeatedly.
 */
#include "EffectOverview.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "app/browser/EffectOverviewCell.h"
#include "app/browser/OverviewGeometry.h"
#include "app/effects/Effects.h"
#include "platform/core/FrameStats.h"
#include "platform/core/Threads.h"
#include "platform/qt/NavigationController.h"

namespace tavimo {
namespace {

const QColor kBackground(0x12, 0x12, 0x14);
constexpr int kGap = 8;

}  // namespace

EffectOverview::EffectOverview(std::shared_ptr<FrameTaps> frames, int32_t currentCell, Size pageSize,
                               PictureShape shape, std::function<void(int32_t cell)> choose, QWidget* parent)
    : ViewController(parent),
      frames_(std::move(frames)),
      pageSize_(pageSize),
      shape_(shape),
      choose_(std::move(choose)) {
  setTitle(QStringLiteral("All Effects"));
  setAccessibleName(QStringLiteral("All Effects"));
  setFocusPolicy(Qt::StrongFocus);
  // Promises Qt that paintEvent covers the whole widget, which is why it fills all of rect().
  setAttribute(Qt::WA_OpaquePaintEvent);
  // An index outside the grid moves to the nearest end: -1 marks cell 0.
  currentCell_ = std::clamp(currentCell, 0, kOverviewCells - 1);
  selectedCell_ = currentCell_;
  for (size_t i = 0; i < cells_.size(); ++i) {
    auto* cell = new EffectOverviewCell(
        QString::fromUtf8(kEffects[i]->title.data(), static_cast<qsizetype>(kEffects[i]->title.size())), this);
    const auto index = static_cast<int32_t>(i);
    cell->setCurrent(index == currentCell_);
    cell->setSelected(index == selectedCell_);
    connect(cell, &QAbstractButton::clicked, this, [this, index] { chooseCell(index); });
    cells_[i] = cell;
  }
}

// Runs before Qt deletes the child cells, so stop() can still clear their pictures.
EffectOverview::~EffectOverview() { stop(); }

void EffectOverview::viewWillAppear() { start(); }

void EffectOverview::viewDidDisappear() { stop(); }

void EffectOverview::start() {
  // A repeated appearance keeps the running renderer and its one tap.
  if (renderer_ || !frames_) return;
  // Each renderer gets a fresh flag, co-owned by the pictures it posts: the flag outlives this
  // screen, and pictures from an earlier run are never taken for the present one's.
  live_ = std::make_shared<std::atomic<bool>>(true);
  // Made like the strip's own effects, so each cell shows what its page would.
  renderer_ = std::make_unique<EffectGridRenderer>(
      pageSize_, [this, live = live_](EffectGridRenderer::Pictures pictures, uint64_t nanos) {
        runOnMainThread(
            [this, live, pictures = std::move(pictures), nanos]() mutable {
              if (live->load()) showPictures(std::move(pictures), nanos);
            },
            false);
      });
  // The tap holds a bare pointer, so stop() must remove it before destroying the renderer.
  EffectGridRenderer* renderer = renderer_.get();
  tap_ = frames_->add(FrameStage::Camera, [renderer](const TappedFrame& f) {
    renderer->offerFrame(f.pixels, f.width, f.height, f.bytesPerRow, f.orientation);
  });
}

void EffectOverview::stop() {
  if (!renderer_) return;
  // No frame reaches the renderer once the tap is gone; pictures still on their way find
  // themselves stale.
  frames_->remove(std::exchange(tap_, 0));
  // Cleared before the reset, because joining the worker may let one last delivery through.
  live_->store(false);
  renderer_.reset();
  for (EffectOverviewCell* cell : cells_) cell->setImage(nullptr);
}

void EffectOverview::showPictures(EffectGridRenderer::Pictures pictures, uint64_t nanos) {
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (pictures[i]) cells_[i]->setImage(std::move(pictures[i]));
  }
  ++framesShown_;
  FrameStats::recordGridFrame(nanos);
  // Comes last, so the next frame is accepted only once these pictures are in their cells.
  renderer_->picturesTaken();
}

void EffectOverview::chooseCell(int32_t cell) {
  if (cell < 0 || cell >= kOverviewCells) return;
  // Copied before close(), so that nothing after it reads a member of this screen.
  const std::function<void(int32_t)> choose = choose_;
  close();
  if (choose) choose(cell);
}

void EffectOverview::close() {
  NavigationController* navigation = navigationController();
  // A pop takes away whatever is on top, so when that is not this screen only the rendering stops.
  if (navigation != nullptr && navigation->topViewController() == this) {
    navigation->popViewControllerAnimated(true);
  } else {
    stop();
  }
}

// `cell` indexes cells_ unchecked, so it must be a valid position.
void EffectOverview::select(int32_t cell) {
  if (cell == selectedCell_) return;
  cells_[static_cast<size_t>(selectedCell_)]->setSelected(false);
  selectedCell_ = cell;
  cells_[static_cast<size_t>(selectedCell_)]->setSelected(true);
}

void EffectOverview::keyPressEvent(QKeyEvent* event) {
  // Keys from the number pad carry KeypadModifier, which therefore does not count; with Ctrl,
  // Shift or another modifier the key goes to the base class.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (!plain) {
    ViewController::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
      select(overviewCellMoved(selectedCell_, -1, 0));
      break;
    case Qt::Key_Right:
      select(overviewCellMoved(selectedCell_, +1, 0));
      break;
    case Qt::Key_Up:
      select(overviewCellMoved(selectedCell_, 0, -1));
      break;
    case Qt::Key_Down:
      select(overviewCellMoved(selectedCell_, 0, +1));
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      chooseCell(selectedCell_);
      break;
    case Qt::Key_G:
      close();
      break;
    default:
      // Escape goes on to the navigation stack, which pops the grid.
      ViewController::keyPressEvent(event);
      return;
  }
  event->accept();
}

void EffectOverview::resizeEvent(QResizeEvent* event) {
  ViewController::resizeEvent(event);
  layoutCells();
}

void EffectOverview::layoutCells() {
  // The titles show whole: on one line where the cells are wide enough, else on two (which
  // takes a little of the pictures' height), else in a smaller type; only below the
  // smallest type would they be elided.
  const QFont base = font();
  QFont chosenFont = base;
  int chosenLabel = EffectOverviewCell::kLabelHeight;
  OverviewLayout l;
  bool fits = false;
  for (const double scale : {1.0, 0.9, 0.8, 0.72}) {
    QFont f = base;
    // A font sized in pixels reports a point size of -1, so its pixel size is scaled instead, kept
    // at 1 or more because Qt accepts no smaller one.
    if (base.pointSizeF() > 0) {
      f.setPointSizeF(base.pointSizeF() * scale);
    } else {
      f.setPixelSize(std::max(1, static_cast<int>(base.pixelSize() * scale)));
    }
    const int line = QFontMetrics(f).lineSpacing();
    for (const int lines : {1, 2}) {
      // With a line spacing of 16, one line gets max(24, 22) = 24 pixels and two lines get 38. Two
      // lines are tried before the next smaller type; if nothing fits, the last attempt stands:
      // two lines at 0.72.
      const int labelHeight = std::max(lines == 1 ? EffectOverviewCell::kLabelHeight : 0, lines * line + 6);
      l = overviewLayout(width(), height(), EffectOverviewCell::kPadding, labelHeight, kGap, pageAspect(shape_));
      chosenFont = f;
      chosenLabel = labelHeight;
      const QSize room(l.pictureWidth, labelHeight);
      fits = std::all_of(cells_.begin(), cells_.end(), [&](const EffectOverviewCell* c) {
        return EffectOverviewCell::titleFits(c->text(), f, room);
      });
      if (fits) break;
    }
    if (fits) break;
  }
  for (size_t i = 0; i < cells_.size(); ++i) {
    const auto cell = static_cast<int32_t>(i);
    // Geometry first, so that setTitleFont places the picture within the cell's new size.
    cells_[i]->setGeometry(l.cellX(cell), l.cellY(cell), l.cellWidth, l.cellHeight);
    cells_[i]->setTitleFont(chosenFont, chosenLabel);
  }
}

void EffectOverview::paintEvent(QPaintEvent* /*event*/) { QPainter(this).fillRect(rect(), kBackground); }

}  // namespace tavimo
