/*
 * Guards the dials of the motion and framing tabs against wrong wiring. One test turns each row
 * into a line of text and compares the whole list with the expected wording, ranges and units; the
 * other types into each row and compares the camera's complete settings. Only one tab exists at a
 * time, so rows are searched for again after a tab switch and never kept across it.
 */
#include "InspectorFixture.h"

#include "inspector/FramingTab.h"
#include "inspector/MotionTab.h"
#include "viewstate/Preferences.h"
#include "widgets/DialRow.h"
#include "widgets/ValueField.h"

#include <QLabel>
#include <QStringList>

#include <algorithm>

namespace velmora::test {
namespace {

// One row as the user meets it: title, range, unit, help.
QString described(const DialRow& row) {
    // The range is printed in stored values, not as the field shows them: a percent dial reads
    // "0–1 | %". Unit and help are filled in by one call, so a percent sign in the unit cannot be
    // mistaken for a placeholder.
    return QStringLiteral("%1 | %2–%3 | %4 | %5")
        .arg(row.title())
        .arg(row.range().lowerBound)
        .arg(row.range().upperBound)
        .arg(dialUnit(&row)->text(), row.toolTip());
}

// Hidden rows are found as well. Sorting makes the comparison independent of creation order but
// keeps duplicates, so a missing tilt row is noticed although pan has an identical one.
QStringList describedRows(const QWidget* tab) {
    QStringList rows;
    for (const DialRow* row : tab->findChildren<DialRow*>())
        rows << described(*row);
    rows.sort();
    return rows;
}

class SettingDialsTest : public InspectorTest {
protected:
    // The inspector on that tab; only the chosen tab is built, so the one before goes.
    template <typename Tab> Tab* showTab(const char* tab) {
        // The inspector follows the stored preference, and the events are run so that the new tab
        // is in place before the search. The result is null if the tab was not built, and it is
        // valid only until another tab is chosen.
        Preferences::shared().setInspectorTab(QString::fromLatin1(tab));
        processEvents();
        return view->findChild<Tab*>();
    }
    void TearDown() override {
        view.reset();
        InspectorTest::TearDown();
    }
    std::unique_ptr<ControlsView> view;
};

TEST_F(SettingDialsTest, TheTabsShowEveryDialWithItsRangeUnitAndHelp) {
    // No lost preset is set on this camera, yet its two rows are expected below, because they are
    // hidden rather than absent.
    view = inspect(makeCamera());
    const QString maxSpeed = "The fastest the camera may move, however fast the subject goes.";
    const QString inertia = "Higher is heavier: slower to pick up speed and slower to settle.";
    const QString responsiveness = "How eagerly the camera closes the gap to the subject.";
    // Max speed, Inertia and Responsiveness appear twice with equal text, once for pan and once
    // for tilt.
    QStringList motion = {
        "Max speed | 0.5–30 | °/s | " + maxSpeed,
        "Max speed | 0.5–30 | °/s | " + maxSpeed,
        "Inertia | 0–1 | % | " + inertia,
        "Inertia | 0–1 | % | " + inertia,
        "Responsiveness | 0.3–3 |  | " + responsiveness,
        "Responsiveness | 0.3–3 |  | " + responsiveness,
        "Detection smoothing | 0–1 | % | How heavily the person's box is steadied. Higher is calmer but "
        "reacts a little later when they start to move.",
        "Wait before going | 0–30 | s | How long the subject must be out of sight before the camera goes to "
        "the preset.",
        "Move time | 2–30 | s | How long the move to the preset takes.",
    };
    QStringList framing = {
        "Aim left–right | 0.05–0.95 | % | Where the subject's head sits in the frame. You can also use "
        "Position under the picture, or turn on Edit Overlays and drag the aim point.",
        "Aim top–bottom | 0.05–0.95 | % | ",
        "Anticipation | 0–1 | % | How much the camera matches a walking subject's speed, so it trails behind "
        "less.",
        "Width | 0–0.6 | % | Size of the box around the aim point, as a share of the frame. With Edit "
        "Overlays on you can also drag its edges in the picture.",
        "Height | 0–0.6 | % | ",
        "Wait before growing back | 0–10 | s | How long the subject must stay put before the box starts to "
        "return.",
        "Time to grow back | 0.5–20 | s | ",
    };
    // The expected lists need the same sorting as the rows they are compared with.
    motion.sort();
    framing.sort();
    const MotionTab* motionTab = showTab<MotionTab>("motion");
    ASSERT_TRUE(motionTab);
    EXPECT_EQ(describedRows(motionTab), motion);
    const FramingTab* framingTab = showTab<FramingTab>("framing");
    ASSERT_TRUE(framingTab);
    EXPECT_EQ(describedRows(framingTab), framing);
}

// Each row edits its own setting: a value typed into every row lands in that setting alone.
TEST_F(SettingDialsTest, EachRowEditsItsOwnSetting) {
    CameraConfig config = simulatedConfig();
    config.settings.lostPreset = 1; // shows the rows of the lost preset
    auto camera = makeCamera(config);
    view = inspect(camera);
    struct Case {
        const char* tab;
        const char* title;
        int index; // among rows of that title: pan first
        const char* typed;
        // Applied to a copy of the current settings to get the record expected after typing.
        void (*expectedChange)(TrackingSettings&);
    };
    // The loop tells the tabs apart by comparing these pointers, not the characters, so the table
    // must use these two variables and no literals of its own.
    const char* motion = "motion";
    const char* framing = "framing";
    // Typed values lie inside each row's range, so none is clamped. Percent rows store a fraction:
    // 25 becomes 0.25. Width and Height show the full box while the dead zone is stored as half of
    // it, so 50 becomes 0.25 and 40 becomes 0.2.
    const Case cases[] = {
        {motion, "Max speed", 0, "12", [](TrackingSettings& s) { s.pan.maxSpeed = 12; }},
        {motion, "Max speed", 1, "6", [](TrackingSettings& s) { s.tilt.maxSpeed = 6; }},
        {motion, "Inertia", 0, "20", [](TrackingSettings& s) { s.pan.inertia = 0.2; }},
        {motion, "Inertia", 1, "30", [](TrackingSettings& s) { s.tilt.inertia = 0.3; }},
        {motion, "Responsiveness", 0, "2", [](TrackingSettings& s) { s.pan.responsiveness = 2; }},
        {motion, "Responsiveness", 1, "0.5", [](TrackingSettings& s) { s.tilt.responsiveness = 0.5; }},
        {motion, "Detection smoothing", 0, "40", [](TrackingSettings& s) { s.detectionSmoothing = 0.4; }},
        {motion, "Wait before going", 0, "7", [](TrackingSettings& s) { s.lostPresetDelay = 7; }},
        {motion, "Move time", 0, "9", [](TrackingSettings& s) { s.lostPresetMoveTime = 9; }},
        {framing, "Aim left–right", 0, "25", [](TrackingSettings& s) { s.framingX = 0.25; }},
        {framing, "Aim top–bottom", 0, "75", [](TrackingSettings& s) { s.framingY = 0.75; }},
        {framing, "Anticipation", 0, "10", [](TrackingSettings& s) { s.anticipation = 0.1; }},
        {framing, "Width", 0, "50", [](TrackingSettings& s) { s.pan.deadZone = 0.25; }},
        {framing, "Height", 0, "40", [](TrackingSettings& s) { s.tilt.deadZone = 0.2; }},
        {framing, "Wait before growing back", 0, "3", [](TrackingSettings& s) { s.deadZoneSettleTime = 3; }},
        {framing, "Time to grow back", 0, "8", [](TrackingSettings& s) { s.deadZoneGrowTime = 8; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.index));
        std::vector<DialRow*> rows;
        QWidget* tab = c.tab == motion ? static_cast<QWidget*>(showTab<MotionTab>(motion))
                                       : static_cast<QWidget*>(showTab<FramingTab>(framing));
        ASSERT_TRUE(tab);
        // Rows come in creation order, which puts pan before tilt and gives `index` its meaning.
        for (DialRow* row : tab->findChildren<DialRow*>())
            if (row->title() == QString::fromUtf8(c.title))
                rows.push_back(row);
        ASSERT_GT(rows.size(), std::size_t(c.index));
        // Edits add up from case to case, so the expected record starts from what is stored now
        // and not from the defaults.
        TrackingSettings expected = camera->config().settings;
        c.expectedChange(expected);
        typeInto(dialField(rows[std::size_t(c.index)]), QString::fromLatin1(c.typed));
        // Comparing the complete record also catches a row that writes a second setting besides
        // its own.
        EXPECT_EQ(camera->config().settings, expected);
    }
}

} // namespace
} // namespace velmora::test
