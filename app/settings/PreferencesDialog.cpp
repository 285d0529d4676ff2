/*
 * Builds a dialog whose controls each start from the stored value and write their own key when the
 * user changes them. The constructor lays out three groups and leaves the wiring to addChoice, for
 * combo boxes, and addSwitch, for check boxes. Picture size and shape also emit
 * pictureFormatChanged, while the countdown and the switches only write the store. Setting a
 * control to its stored value does not write that value back.
 */
#include "PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/PictureFormat.h"
#include "app/settings/DesktopPreferences.h"

namespace tavimo {

// `store` is held by reference and used by the slots later on, so it has to outlive the dialog.
PreferencesDialog::PreferencesDialog(UserDefaults& store, QWidget* parent) : QDialog(parent), store_(store) {
  setWindowTitle(QStringLiteral("Preferences"));
  auto* layout = new QVBoxLayout(this);

  const PictureFormat format = currentPictureFormat(store_);
  auto* picture = new QGroupBox(QStringLiteral("Picture"), this);
  auto* pictureForm = new QFormLayout(picture);
  pictureSize_ = addChoice(pictureForm, QStringLiteral("Picture Size"),
                           QStringLiteral("The size of the camera's frames, of the pictures and of the videos"),
                           {{QStringLiteral("Standard (480 x 360)"), static_cast<int>(PictureSize::Standard)},
                            {QStringLiteral("Large (960 x 720)"), static_cast<int>(PictureSize::Large)},
                            {QStringLiteral("Full (up to 1440 x 1080)"), static_cast<int>(PictureSize::Full)}},
                           static_cast<int>(format.size), [this](int size) {
                             // Stored before the signal, so that a listener reading the format
                             // back gets the new one. Picking the entry already shown stores and
                             // emits as well, since activated fires for that too.
                             choosePictureSize(store_, static_cast<PictureSize>(size));
                             emit pictureFormatChanged();
                           });
  pictureShape_ = addChoice(pictureForm, QStringLiteral("Picture Shape"),
                            QStringLiteral("Portrait pages, or the picture as the camera films it"),
                            {{QStringLiteral("Portrait"), static_cast<int>(PictureShape::Portrait)},
                             {QStringLiteral("Landscape"), static_cast<int>(PictureShape::Landscape)}},
                            static_cast<int>(format.shape), [this](int shape) {
                              choosePictureShape(store_, static_cast<PictureShape>(shape));
                              emit pictureFormatChanged();
                            });
  std::vector<Choice> lengths;
  lengths.reserve(DesktopPreferences::kCountdownLengths.size());
  // One entry per allowed length: 3, 5 and 10 seconds. countdownSeconds returns one of these same
  // lengths, so addChoice finds an entry to show: a stored 7 appears as 3, and the 7 stays in the
  // store until the user picks an entry.
  for (const int seconds : DesktopPreferences::kCountdownLengths)
    lengths.push_back({QStringLiteral("%1 seconds").arg(seconds), seconds});
  countdown_ = addChoice(pictureForm, QStringLiteral("Countdown"),
                         QStringLiteral("How long the countdown runs before the shutter"), lengths,
                         DesktopPreferences::countdownSeconds(store_),
                         [this](int seconds) { store_.setInteger(seconds, DesktopPreferences::kCountdownSeconds); });
  layout->addWidget(picture);

  auto* shot = new QGroupBox(QStringLiteral("After the Shot"), this);
  auto* form = new QFormLayout(shot);
  flash_ = addSwitch(form, QStringLiteral("Flash"), QStringLiteral("A short white flash over the picture"),
                     DesktopPreferences::kFlash);
  shutterSound_ = addSwitch(form, QStringLiteral("Shutter Sound"), QStringLiteral("The desktop's camera shutter sound"),
                            DesktopPreferences::kShutterSound);
  layout->addWidget(shot);

  auto* video = new QGroupBox(QStringLiteral("Recording"), this);
  auto* videoForm = new QFormLayout(video);
  recordSound_ = addSwitch(videoForm, QStringLiteral("Record Sound"),
                           QStringLiteral("Sound from the desktop's default input, where there is one"),
                           DesktopPreferences::kRecordSound);
  layout->addWidget(video);
  layout->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Close"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  pictureSize_->setFocus();
}

QComboBox* PreferencesDialog::addChoice(QFormLayout* form, const QString& label, const QString& help,
                                        const std::vector<Choice>& choices, int current,
                                        std::function<void(int)> picked) {
  auto* box = new QComboBox(this);
  box->setAccessibleName(label);
  box->setAccessibleDescription(help);
  box->setToolTip(help);
  for (const Choice& choice : choices) box->addItem(choice.text, choice.value);
  // Looked up by value, not by position: for the countdown, 5 gives index 1. A value that no entry
  // carries gives -1, which leaves the box without a selection.
  box->setCurrentIndex(box->findData(current));
  // activated comes only from the user's own pick, whereas currentIndexChanged would also answer
  // setCurrentIndex.
  connect(box, &QComboBox::activated, this,
          [box, picked = std::move(picked)](int index) { picked(box->itemData(index).toInt()); });
  form->addRow(label, box);
  return box;
}

QCheckBox* PreferencesDialog::addSwitch(QFormLayout* form, const QString& label, const QString& help,
                                        std::string_view key) {
  auto* box = new QCheckBox(label, this);
  box->setAccessibleName(label);
  box->setAccessibleDescription(help);
  box->setToolTip(help);
  // Checked before connecting, because toggled also fires for setChecked: in the other order a
  // switch that is on by default would store its key as soon as the dialog was built.
  box->setChecked(DesktopPreferences::isOn(store_, key));
  // The slot owns a copy of the key, since a string_view does not keep its characters alive until
  // a later click.
  connect(box, &QCheckBox::toggled, this, [this, key = std::string(key)](bool on) { store_.setBool(on, key); });
  form->addRow(box);
  return box;
}

}  // namespace tavimo
