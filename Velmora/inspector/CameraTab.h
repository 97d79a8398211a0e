#pragma once

#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace velmora {

class CameraModel;
class ControlsView;
class FormSection;
class ManualControlPad;

// The Camera tab: "Camera" (the camera's name, and for a network camera its address, user name,
// password and video stream, put into effect only by "Reconnect"; the model it reports; removal
// after a confirmation), then, for the simulated camera only, the manual control pad.
//
// The fields write the settings record at every edit and are saved with the usual delay, but the
// running connection keeps its details until "Reconnect". The password is held by the camera model
// and stored (in the keyring, never in the settings file) only by "Reconnect".
class CameraTab : public QWidget {
    Q_OBJECT
public:
    explicit CameraTab(ControlsView& controls, QWidget* parent = nullptr);

    // Present only while the camera is the simulated one.

    // Under the password field while the keyring refuses the password.

    // Shows the removal confirmation, as "Remove Camera…" does.
    QMessageBox* confirmRemoval();

private:
    void refresh();

    ControlsView& controls_;
    std::shared_ptr<CameraModel> camera_;
    FormSection* section_;
    QWidget* connectionRows_;
    QLineEdit* name_;
    QLineEdit* address_;
    QLineEdit* userName_;
    QLineEdit* password_;
    QLabel* passwordNote_;
    QComboBox* videoStream_;
    QPushButton* reconnect_;
    QLabel* simulatorNote_;
    QWidget* modelRow_;
    QLabel* modelValue_;
    QPushButton* remove_;
    ManualControlPad* pad_ = nullptr;
};

} // namespace velmora
