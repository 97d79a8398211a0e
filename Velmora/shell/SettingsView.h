#pragma once

#include "shell/SettingsTab.h"
#include "widgets/OpenWindow.h"

#include <QWidget>

class QTabWidget;

namespace velmora {

class AppModel;
class Preferences;
class RemoteControl;
class PresetsSettings;
class RemoteControlSettings;

// The Settings window's content: the Remote Control and Presets tabs, opening on the tab chosen
// last ("settingsTab"; Remote Control when none or an unknown one is stored). Fixed at 640 × 580.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppModel& model, RemoteControl& remote, OpenWindow openWindow,
                 Preferences* preferences = nullptr, QWidget* parent = nullptr);

    SettingsTab tab() const;
    void setTab(SettingsTab tab);

private:
    Preferences* preferences_;
    QTabWidget* tabs_;
    RemoteControlSettings* remoteControl_;
    PresetsSettings* presets_;
};

} // namespace velmora
