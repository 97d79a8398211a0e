/*
 * Checks the frame of the inspector: which tab is open, which sections it shows for which kind of
 * camera, and the button that hides it. The chosen tab is one stored preference shared by all open
 * inspectors, so the tests change it from several sides, through QSettings, the Preferences object
 * and the picker, and then read the views. A view has to be built after the stored text is set if
 * the test is about how it opens.
 */
#include "InspectorFixture.h"

#include "inspector/InspectorTab.h"
#include "support/FindChild.h"
#include "viewstate/Preferences.h"
#include "widgets/FormSection.h"
#include "widgets/SegmentedPicker.h"

#include <QScrollArea>
#include <QSettings>
#include <QToolButton>

namespace velmora::test {
namespace {

// The titles of the sections of the tab on show, top to bottom.
QStringList titles(const ControlsView& view) {
    const QWidget* form = namedChild<QScrollArea>(&view, QStringLiteral("inspectorForm"))->widget();
    QStringList list;
    // findChildren follows the object tree, so the list matches the screen as long as the sections
    // are created from top to bottom.
    for (const FormSection* section : form->findChildren<FormSection*>()) {
        // Visibility is asked relative to the form, so sections of the other tabs are left out
        // whether or not the window itself is on screen.
        if (section->isVisibleTo(form))
            list << section->title();
    }
    return list;
}

SegmentedPicker* tabPicker(const ControlsView* view) {
    return namedChild<SegmentedPicker>(view, QStringLiteral("tabPicker"));
}

TEST(InspectorTabTest, RawValuesRoundTripAndUnknownTextsGiveNoTab) {
    QStringList segments;
    for (InspectorTab tab : allInspectorTabs) {
        EXPECT_EQ(inspectorTabFromRawValue(rawValue(tab)), tab);
        segments << title(tab);
    }
    EXPECT_EQ(segments, (QStringList{"Motion", "Framing", "Zones", "Camera"}));
    // The match is exact: a title such as "Motion" is not the stored text "motion", and a trailing
    // space is not trimmed.
    for (const char* raw : {"", "Motion", "camera ", "settings"})
        EXPECT_FALSE(inspectorTabFromRawValue(QString::fromLatin1(raw))) << raw;
}

TEST_F(InspectorTest, EachTabShowsItsSectionsInOrder) {
    struct Case {
        const char* stored; // nullptr: nothing stored
        bool simulated;
        int segment;
        QStringList sections;
    };
    const QStringList motion{"Camera setup presets", "Pan", "Tilt", "Zoom", "Subject"};
    // A missing text and an unknown one both fall back to the first tab. The camera tab appears
    // twice because its second section, manual control, depends on the camera being simulated.
    const Case cases[] = {
        {nullptr, true, 0, motion},
        {"bogus", true, 0, motion},
        {"framing", true, 1, {"Framing", "Hold box"}},
        {"zones", false, 2, {"Preset zones"}},
        {"camera", true, 3, {"Camera", "Manual control"}},
        {"camera", false, 3, {"Camera"}},
    };
    const auto simulated = makeCamera(simulatedConfig());
    const auto network = model->cameras().front();
    for (const Case& c : cases) {
        // Written straight to QSettings, past the setter of Preferences, so that a missing or
        // unknown text can be set up as well. The view is built afterwards, so that it opens on
        // this value.
        if (c.stored)
            QSettings().setValue(Preferences::inspectorTabKey, QString::fromLatin1(c.stored));
        else
            QSettings().remove(Preferences::inspectorTabKey);
        const auto view = inspect(c.simulated ? simulated : network);
        EXPECT_EQ(tabPicker(view.get())->currentIndex(), c.segment) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(titles(*view), c.sections) << (c.stored ? c.stored : "(none)");
    }
}

TEST_F(InspectorTest, TheStoredTabIsSharedByEveryInspectorAndFollowsOutsideWrites) {
    // Two inspectors on different cameras stay open together, so a change made in one can be seen
    // in the other.
    const auto first = inspect(makeCamera());
    const auto second = inspect(model->cameras().front());

    // The picker writes the preference; every open inspector follows.
    Q_EMIT tabPicker(first.get())->segmentChosen(1);
    EXPECT_EQ(Preferences::shared().inspectorTab(), "framing");
    EXPECT_EQ(titles(*second), (QStringList{"Framing", "Hold box"}));

    // As the troubleshooter's "Show" does it.
    Preferences::shared().setInspectorTab(QStringLiteral("zones"));
    for (const ControlsView* view : {first.get(), second.get()}) {
        EXPECT_EQ(tabPicker(view)->currentIndex(), 2);
        EXPECT_EQ(titles(*view), QStringList{"Preset zones"});
    }
    // A view made later (another camera, or after a relaunch) opens on the stored tab.
    EXPECT_EQ(titles(*inspect(makeCamera())), QStringList{"Preset zones"});
}

TEST_F(InspectorTest, TheHideButtonOnlyHidesTheInspector) {
    Preferences::shared().setInspectorTab(QStringLiteral("camera"));
    const auto camera = makeCamera();
    // A copy, so the comparison at the end is with the settings as they were before the click.
    const CameraConfig before = camera->config();
    const auto view = inspect(camera);
    QToolButton* hide = namedChild<QToolButton>(view.get(), QStringLiteral("hideInspector"));
    EXPECT_EQ(hide->toolTip(), "Hide the settings");
    EXPECT_EQ(hide->accessibleName(), "Hide Settings");
    EXPECT_EQ(tabPicker(view.get())->accessibleName(), "Settings group");

    hide->click();
    // SetUp stored true, so false can only be the work of the button.
    EXPECT_FALSE(Preferences::shared().showInspector());
    EXPECT_EQ(Preferences::shared().inspectorTab(), "camera");
    EXPECT_EQ(camera->config(), before);
}

} // namespace
} // namespace velmora::test
