#include "UITableViewSliderCell.h"

#include <QLabel>
#include <algorithm>
#include <cmath>

namespace tavimo {
namespace {

constexpr int kValueWidth = 44;
constexpr int kValueGap = 6;

}  // namespace

UITableViewSliderCell::UITableViewSliderCell(const QRect& /*frame*/, const QString& reuseIdentifier, QWidget* parent)
    : TableViewCell(CellStyle::Default, reuseIdentifier, parent), valueLabel_(new QLabel(this)) {
  // The slider takes the keyboard; the row itself has nothing to do with it.
  setFocusPolicy(Qt::NoFocus);
  valueLabel_->setGeometry(kSliderFrame.x() - kValueGap - kValueWidth, 0, kValueWidth, kRowHeight);
  valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  valueLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  valueLabel_->setFont(textLabel()->font());
  QPalette grey = valueLabel_->palette();
  grey.setColor(QPalette::WindowText, QColor(0x6d, 0x6d, 0x72));
  valueLabel_->setPalette(grey);
  setSlider(new Slider(kSliderFrame, this));
  layoutSlider();
}

UITableViewSliderCell::~UITableViewSliderCell() {
  if (slider_ && slider_->parent() == nullptr) delete slider_.data();
}

void UITableViewSliderCell::setSlider(Slider* slider) {
  if (slider == slider_) return;
  disconnect(valueConnection_);
  if (slider_ && slider_->parent() == nullptr) delete slider_.data();
  slider_ = slider;
  // Up and Down move through the list; Left and Right move the slider.
  if (slider_) slider_->setVerticalKeysStep(false);
  if (slider_) valueConnection_ = connect(slider_, &Slider::currentValueChanged, this, [this] { showValue(); });
  showValue();
}

void UITableViewSliderCell::resizeEvent(QResizeEvent* event) {
  TableViewCell::resizeEvent(event);
  layoutSlider();
}

void UITableViewSliderCell::layoutSlider() {
  // Only the cell's own slider: a replacement keeps wherever its owner put it.
  if (!slider_ || slider_->parentWidget() != this) return;
  const QRect frame = slider_->frame();
  QRect placed = slider_->geometry();
  // The phone's own row (300 points in a grouped list) holds the frame exactly, to its edge.
  if (frame.right() < width()) {
    placed.moveLeft(frame.x());
    placed.setWidth(frame.width());
  } else {
    const int sliderWidth = std::max(kMinimumSliderWidth, width() - kControlMargin - frame.x());
    placed.setWidth(sliderWidth);
    placed.moveLeft(std::max(kTextInset, std::min(frame.x(), width() - kControlMargin - sliderWidth)));
  }
  slider_->setGeometry(placed);
  valueLabel_->move(placed.x() - kValueGap - kValueWidth, 0);
}

void UITableViewSliderCell::showValue() {
  // The number the row's key receives: the value truncated toward zero.
  const double whole = slider_ ? std::trunc(static_cast<double>(slider_->value())) + 0.0 : 0.0;
  valueLabel_->setText(slider_ ? QString::number(whole, 'f', 0) : QString());
}

void UITableViewSliderCell::setSelected(bool /*selected*/, bool animated) {
  TableViewCell::setSelected(false, animated);
}

}  // namespace tavimo
