#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class QSettings;

namespace velmora {

// The view preferences of every window, kept in QSettings. There is one shared object, so a change
// made in one view (the status bar showing the inspector, the troubleshooter choosing a tab) reaches
// every other open view at once through its signal. Setters store and signal only a different value.
class Preferences : public QObject {
    Q_OBJECT
public:
    // The keys, as stored.
    static constexpr const char* showInspectorKey = "showInspector";
    static constexpr const char* showPeopleBoxesKey = "showPeopleBoxes";
    static constexpr const char* presetListHeightKey = "presetListHeight";
    static constexpr const char* presetRecallTimeKey = "presetRecallTime";
    static constexpr const char* cameraPresetsExpandedKey = "cameraPresetsExpanded";
    static constexpr const char* inspectorTabKey = "inspectorTab";
    static constexpr const char* manualSpeedKey = "manualSpeed";
    static constexpr const char* settingsTabKey = "settingsTab";
    // How the main window was left: its place and size, its two column widths, whether the sidebar
    // shows, the camera shown.
    static constexpr const char* mainWindowGeometryKey = "mainWindowGeometry";
    static constexpr const char* mainWindowMaximizedKey = "mainWindowMaximized";
    static constexpr const char* sidebarWidthKey = "sidebarWidth";
    static constexpr const char* showSidebarKey = "showSidebar";
    static constexpr const char* inspectorWidthKey = "inspectorWidth";
    static constexpr const char* selectedCameraKey = "selectedCamera";

    // The object every view uses, reading the application's QSettings (organisation and application
    // name of the running QCoreApplication). Made on first use, on the main thread.
    static Preferences& shared();

    // A separate object on the given settings file, for tests and tools.
    explicit Preferences(const QString& fileName, QObject* parent = nullptr);
    ~Preferences() override;

    bool showInspector() const;         // default true
    bool showPeopleBoxes() const;       // default false
    double presetListHeight() const;    // points; negative (default -1): fit the picture
    double presetRecallTime() const;    // seconds, default 4
    bool cameraPresetsExpanded() const; // default false
    QString inspectorTab() const;       // raw tab name, default "motion"; not checked here
    double manualSpeed() const;         // degrees per second, default 6
    QString settingsTab() const;        // default "remoteControl"
    QRect mainWindowGeometry() const;   // default (or damaged): an invalid rectangle
    bool mainWindowMaximized() const;   // default false
    int sidebarWidth() const;           // points; default (or damaged): 0, the column's own
    bool showSidebar() const;           // default true
    int inspectorWidth() const;         // the same
    QString selectedCamera() const;     // a camera's identity; default empty

    void setShowInspector(bool value);
    void setShowPeopleBoxes(bool value);
    void setPresetListHeight(double value);
    void setPresetRecallTime(double value);
    void setCameraPresetsExpanded(bool value);
    void setInspectorTab(const QString& value);
    void setManualSpeed(double value);
    void setSettingsTab(const QString& value);
    void setMainWindowGeometry(const QRect& value, bool maximized);
    void setSidebarWidth(int value);
    void setShowSidebar(bool value);
    void setInspectorWidth(int value);
    void setSelectedCamera(const QString& value);

Q_SIGNALS:
    void showInspectorChanged(bool value);
    void showPeopleBoxesChanged(bool value);
    void presetListHeightChanged(double value);
    void presetRecallTimeChanged(double value);
    void cameraPresetsExpandedChanged(bool value);
    void inspectorTabChanged(const QString& value);
    void manualSpeedChanged(double value);
    void settingsTabChanged(const QString& value);

private:
    Preferences();
    bool readBool(const char* key, bool fallback) const;
    double readDouble(const char* key, double fallback) const;
    QString readText(const char* key, const QString& fallback) const;

    QSettings* settings_;
};

} // namespace velmora
