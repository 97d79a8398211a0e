/*
 * Checks that preferences survive in an INI file, fall back to defaults when a stored value is
 * absent or unreadable, and signal real changes only. The first two tests work on a file in a
 * temporary folder, closing one object before the next opens the same path, so values must pass
 * through the store. The last test uses the process-wide object and the application's own settings
 * location instead.
 */
#include "viewstate/Preferences.h"
#include "views/QtEnvironment.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(PreferencesTest, DefaultsWithoutAStoredValueAndForDamagedOnes) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.ini"));
    {
        Preferences prefs(file);
        EXPECT_TRUE(prefs.showInspector());
        EXPECT_FALSE(prefs.showPeopleBoxes());
        EXPECT_EQ(prefs.presetListHeight(), -1);
        EXPECT_EQ(prefs.presetRecallTime(), 4);
        EXPECT_FALSE(prefs.cameraPresetsExpanded());
        EXPECT_EQ(prefs.inspectorTab(), QStringLiteral("motion"));
        EXPECT_EQ(prefs.manualSpeed(), 6);
        EXPECT_EQ(prefs.settingsTab(), QStringLiteral("remoteControl"));
    }
    {
        // The inner scope matters: destroying this QSettings writes the damaged values out before
        // the next Preferences reads the file.
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue(QStringLiteral("showInspector"), QStringLiteral("maybe"));
        raw.setValue(QStringLiteral("presetRecallTime"), QStringLiteral("soon"));
        // Qt converts "nan" to a double successfully, so a check for failed conversion alone would
        // let it through; the default 6 must still come back.
        raw.setValue(QStringLiteral("manualSpeed"), QStringLiteral("nan"));
    }
    Preferences prefs(file);
    EXPECT_TRUE(prefs.showInspector());
    EXPECT_EQ(prefs.presetRecallTime(), 4);
    EXPECT_EQ(prefs.manualSpeed(), 6);
}

TEST(PreferencesTest, ChangesAreSignalledOnceAndKept) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.ini"));
    {
        Preferences prefs(file);
        QSignalSpy inspector(&prefs, &Preferences::showInspectorChanged);
        QSignalSpy height(&prefs, &Preferences::presetListHeightChanged);
        QSignalSpy tab(&prefs, &Preferences::inspectorTabChanged);
        prefs.setShowInspector(true); // the default: no change
        prefs.setShowInspector(false);
        // Repeats the value just set, so the inspector count stays at 1 after three calls.
        prefs.setShowInspector(false);
        prefs.setPresetListHeight(120.5);
        prefs.setInspectorTab(QStringLiteral("zones"));
        EXPECT_EQ(inspector.size(), 1);
        EXPECT_EQ(height.size(), 1);
        ASSERT_EQ(tab.size(), 1);
        EXPECT_EQ(tab.at(0).at(0).toString(), QStringLiteral("zones"));
    }
    Preferences again(file);
    EXPECT_FALSE(again.showInspector());
    EXPECT_EQ(again.presetListHeight(), 120.5);
    EXPECT_EQ(again.inspectorTab(), QStringLiteral("zones"));
}

TEST(PreferencesTest, SharedObjectUsesTheApplicationSettingsLocation) {
    Preferences& prefs = Preferences::shared();
    EXPECT_EQ(&prefs, &Preferences::shared());
    prefs.setManualSpeed(9);
    QSettings settings;
    EXPECT_TRUE(settings.fileName().startsWith(test::settingsFolder())) << settings.fileName().toStdString();
    EXPECT_EQ(settings.value(QStringLiteral("manualSpeed")).toDouble(), 9);
    // Written through at once: the shared object lives until exit, when nothing flushes it.
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("manualSpeed=9"));
    // Puts the default back, since the shared object outlives this test.
    prefs.setManualSpeed(6);
}

} // namespace
} // namespace velmora
