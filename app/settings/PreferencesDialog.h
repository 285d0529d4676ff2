#pragma once

#include <QDialog>

class QCheckBox;
class QFormLayout;

namespace tavimo {

class UserDefaults;

// The desktop's own preferences, apart from the effects' settings screen: standard Qt
// controls, each change kept at once (there is nothing to apply or cancel).
class PreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  PreferencesDialog(UserDefaults& store, QWidget* parent = nullptr);

  QCheckBox* flash() const { return flash_; }
  QCheckBox* shutterSound() const { return shutterSound_; }
  QCheckBox* recordSound() const { return recordSound_; }

 private:
  QCheckBox* addSwitch(QFormLayout* form, const QString& label, const QString& help, std::string_view key);

  UserDefaults& store_;
  QCheckBox* flash_ = nullptr;
  QCheckBox* shutterSound_ = nullptr;
  QCheckBox* recordSound_ = nullptr;
};

}  // namespace tavimo
