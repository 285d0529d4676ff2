#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;

namespace tavimo {

class UserDefaults;

// The desktop's own preferences, apart from the effects' settings screen: standard Qt
// controls, each change kept at once (there is nothing to apply or cancel).
class PreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  PreferencesDialog(UserDefaults& store, QWidget* parent = nullptr);

  QComboBox* pictureSize() const { return pictureSize_; }
  QComboBox* pictureShape() const { return pictureShape_; }
  QComboBox* countdown() const { return countdown_; }
  QCheckBox* flash() const { return flash_; }
  QCheckBox* shutterSound() const { return shutterSound_; }
  QCheckBox* recordSound() const { return recordSound_; }

 signals:
  // The picture's size or shape was chosen anew (and stored); the camera's next start uses it.
  void pictureFormatChanged();

 private:
  // One entry of a choice: what it says and the value it stands for.
  struct Choice {
    QString text;
    int value;
  };
  // A combo box of `choices` showing `current`; `picked` gets the value the user picks.
  QComboBox* addChoice(QFormLayout* form, const QString& label, const QString& help, const std::vector<Choice>& choices,
                       int current, std::function<void(int)> picked);
  QCheckBox* addSwitch(QFormLayout* form, const QString& label, const QString& help, std::string_view key);

  UserDefaults& store_;
  QComboBox* pictureSize_ = nullptr;
  QComboBox* pictureShape_ = nullptr;
  QComboBox* countdown_ = nullptr;
  QCheckBox* flash_ = nullptr;
  QCheckBox* shutterSound_ = nullptr;
  QCheckBox* recordSound_ = nullptr;
};

}  // namespace tavimo
