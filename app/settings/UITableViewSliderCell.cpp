#include "UITableViewSliderCell.h"

#include <QLabel>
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
}

UITableViewSliderCell::~UITableViewSliderCell() {
  if (slider_ && slider_->parent() == nullptr) delete slider_.data();
}

void UITableViewSliderCell::setSlider(Slider* slider) {
  if (slider == slider_) return;
  disconnect(valueConnection_);
  if (slider_ && slider_->parent() == nullptr) delete slider_.data();
  slider_ = slider;
  if (slider_) valueConnection_ = connect(slider_, &Slider::currentValueChanged, this, [this] { showValue(); });
  showValue();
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
