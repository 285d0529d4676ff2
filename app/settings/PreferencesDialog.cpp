#include "PreferencesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "app/settings/DesktopPreferences.h"

namespace tavimo {

PreferencesDialog::PreferencesDialog(UserDefaults& store, QWidget* parent) : QDialog(parent), store_(store) {
  setWindowTitle(QStringLiteral("Preferences"));
  auto* layout = new QVBoxLayout(this);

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
  flash_->setFocus();
}

QCheckBox* PreferencesDialog::addSwitch(QFormLayout* form, const QString& label, const QString& help,
                                        std::string_view key) {
  auto* box = new QCheckBox(label, this);
  box->setAccessibleName(label);
  box->setAccessibleDescription(help);
  box->setToolTip(help);
  box->setChecked(DesktopPreferences::isOn(store_, key));
  connect(box, &QCheckBox::toggled, this, [this, key = std::string(key)](bool on) { store_.setBool(on, key); });
  form->addRow(box);
  return box;
}

}  // namespace tavimo
