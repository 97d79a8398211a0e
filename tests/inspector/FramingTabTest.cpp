/*
 * Tests the framing tab, whose dials show percentages and seconds while the camera's tracking
 * settings hold fractions and seconds. Values travel both ways: typing into a dial changes the
 * config, and a config changed elsewhere refreshes the dials and buttons. The hold box dials show
 * a full size but store half of it, so 8 % shown is 0.04 stored. Clamping applies to what is typed
 * here, not to what is already stored.
 */
#include "InspectorFixture.h"
#include "support/FindChild.h"

#include "inspector/FramingTab.h"
#include "viewstate/Preferences.h"
#include "widgets/DialRow.h"
#include "widgets/Switch.h"
#include "widgets/ValueField.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace velmora::test {
namespace {

class FramingTabTest : public InspectorTest {
protected:
    // The order matters: the base SetUp selects the motion tab, so the framing tab is stored after
    // it, and before the view is built, because a view opens on the stored tab. If the tab is
    // missing, the fatal failure makes GoogleTest skip the test body, so the tests use the pointer
    // without checking it.
    void SetUp() override {
        InspectorTest::SetUp();
        Preferences::shared().setInspectorTab(QStringLiteral("framing"));
        camera = makeCamera();
        view = inspect(camera);
        tab = view->findChild<FramingTab*>();
        ASSERT_TRUE(tab);
    }
    void TearDown() override {
        // Releases the view while the model it was built on still exists. The tab belongs to the
        // view, so its pointer is invalid from here on.
        view.reset();
        InspectorTest::TearDown();
    }
    // Titles are decoded as UTF-8 because some contain an en dash.
    QString shownText(const char* title) { return dialField(dial(tab, QString::fromUtf8(title)))->text(); }

    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<ControlsView> view;
    FramingTab* tab = nullptr;
};

TEST_F(FramingTabTest, DefaultSettingsShowAsTheyAre) {
    const std::pair<const char*, const char*> expected[] = {
        {"Aim left–right", "50"},   {"Aim top–bottom", "35"},
        {"Anticipation", "60"},     {"Width", "8"},
        {"Height", "12"},           {"Wait before growing back", "1.5"},
        {"Time to grow back", "4"},
    };
    for (const auto& [title, text] : expected)
        EXPECT_EQ(shownText(title), text) << title;
    EXPECT_EQ(dialUnit(dial(tab, "Width"))->text(), "%");
    EXPECT_EQ(dialUnit(dial(tab, "Time to grow back"))->text(), "s");
    EXPECT_TRUE(test::namedChild<Switch>(tab, QStringLiteral("holdBox"))->isChecked());
    EXPECT_TRUE(test::namedChild<Switch>(tab, QStringLiteral("smartHoldBox"))->isChecked());
    // The aim is already at 50 % across, so centring would change nothing. Reset, in contrast, is
    // enabled even at the defaults.
    EXPECT_FALSE(test::namedChild<QPushButton>(tab, QStringLiteral("centre"))->isEnabled());
    EXPECT_TRUE(test::namedChild<QPushButton>(tab, QStringLiteral("reset"))->isEnabled());
    EXPECT_TRUE(dial(tab, "Aim top–bottom")->toolTip().isEmpty());
}

TEST_F(FramingTabTest, TypedValuesAreScaledAndClampedIntoTheShownRange) {
    struct Case {
        const char* title;
        const char* typed;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        double (*stored)(const TrackingSettings&);
        double expected;
    };
    // Width 30 is a full width, so half of 0.30 is stored: 0.15. Width 80 is first limited to the
    // dial's top of 60, which gives 0.3. Aim 2 and 99 are pulled to 5 and 95. Text that is not a
    // finite number, such as nan, leaves the old value of 0.6 in place.
    const Case cases[] = {
        {"Width", "30", [](const TrackingSettings& s) { return s.pan.deadZone; }, 0.15},
        {"Width", "80", [](const TrackingSettings& s) { return s.pan.deadZone; }, 0.3},
        {"Height", "-3", [](const TrackingSettings& s) { return s.tilt.deadZone; }, 0},
        {"Aim left–right", "2", [](const TrackingSettings& s) { return s.framingX; }, 0.05},
        {"Aim left–right", "99", [](const TrackingSettings& s) { return s.framingX; }, 0.95},
        {"Aim top–bottom", "40", [](const TrackingSettings& s) { return s.framingY; }, 0.4},
        {"Time to grow back", "0.1", [](const TrackingSettings& s) { return s.deadZoneGrowTime; }, 0.5},
        {"Wait before growing back", "0", [](const TrackingSettings& s) { return s.deadZoneSettleTime; }, 0},
        {"Anticipation", "nan", [](const TrackingSettings& s) { return s.anticipation; }, 0.6},
    };
    // The cases run one after another on the same camera, so a row starts from what the rows
    // before it stored. The nan row relies on no earlier row touching anticipation.
    for (const Case& c : cases) {
        typeInto(dialField(dial(tab, QString::fromUtf8(c.title))), QString::fromLatin1(c.typed));
        EXPECT_DOUBLE_EQ(c.stored(camera->config().settings), c.expected) << c.title << " " << c.typed;
    }
}

TEST_F(FramingTabTest, AimButtonsFollowTheAimPointWhoeverMovedIt) {
    // As a drag on the picture does it.
    editSettings(*camera, [](TrackingSettings& s) {
        s.framingX = 0.3;
        s.framingY = 0.2;
    });
    EXPECT_TRUE(test::namedChild<QPushButton>(tab, QStringLiteral("centre"))->isEnabled());
    EXPECT_EQ(shownText("Aim left–right"), "30");

    // Centring moves the aim sideways only: framingX goes from 0.3 to 0.5, while framingY keeps
    // its 0.2.
    test::namedChild<QPushButton>(tab, QStringLiteral("centre"))->click();
    EXPECT_EQ(camera->config().settings.framingX, 0.5);
    EXPECT_EQ(camera->config().settings.framingY, 0.2);
    EXPECT_FALSE(test::namedChild<QPushButton>(tab, QStringLiteral("centre"))->isEnabled());

    // Moves framingX away again, so that reset has both values to restore: 0.7 back to 0.5, and
    // the 0.2 left from above back to 0.35.
    editSettings(*camera, [](TrackingSettings& s) { s.framingX = 0.7; });
    test::namedChild<QPushButton>(tab, QStringLiteral("reset"))->click();
    EXPECT_EQ(camera->config().settings.framingX, 0.5);
    EXPECT_EQ(camera->config().settings.framingY, 0.35);
}

// The rows shown while the hold box is on, and those shown while it is also smart.
const char* const holdBoxRows[] = {"holdBoxWidth", "holdBoxHeight", "smartHoldBox"};
const char* const smartRows[] = {"deadZoneSettleTime", "deadZoneGrowTime"};

TEST_F(FramingTabTest, HoldBoxRowsComeAndGoAndKeepTheirValues) {
    auto row = [&](const char* name) { return test::namedChild<QWidget>(tab, QString::fromUtf8(name)); };
    // Differs from the default of 1.5, so a value lost and refilled with its default while the
    // rows are hidden would be noticed.
    editSettings(*camera, [](TrackingSettings& s) { s.deadZoneSettleTime = 2.5; });
    test::namedChild<Switch>(tab, QStringLiteral("holdBox"))->click();
    EXPECT_FALSE(camera->config().settings.deadZoneEnabled);
    for (const char* name : holdBoxRows)
        EXPECT_FALSE(shown(row(name), view.get())) << name;
    for (const char* name : smartRows)
        EXPECT_FALSE(shown(row(name), view.get())) << name;

    test::namedChild<Switch>(tab, QStringLiteral("holdBox"))->click();
    for (const char* name : holdBoxRows)
        EXPECT_TRUE(shown(row(name), view.get())) << name;
    EXPECT_EQ(shownText("Width"), "8");
    EXPECT_EQ(shownText("Wait before growing back"), "2.5");

    test::namedChild<Switch>(tab, QStringLiteral("smartHoldBox"))->click();
    EXPECT_FALSE(camera->config().settings.smartDeadZone);
    // The switch belongs to the rows of the hold box, not to those it controls; if it vanished
    // with them, it could not be turned on again.
    EXPECT_TRUE(shown(test::namedChild<Switch>(tab, QStringLiteral("smartHoldBox")), view.get()));
    for (const char* name : smartRows)
        EXPECT_FALSE(shown(row(name), view.get())) << name;
    EXPECT_EQ(camera->config().settings.deadZoneSettleTime, 2.5);
}

TEST_F(FramingTabTest, AHalfSizeStoredBeyondTheDialsRangeIsShownAsItIs) {
    // A remote request may store up to 0.4; the inspector only reads it.
    editSettings(*camera, [](TrackingSettings& s) { s.pan.deadZone = 0.4; });
    DialRow* width = dial(tab, "Width");
    EXPECT_EQ(dialField(width)->text(), "80");
    // The field shows 0.4 doubled, 80 %, but the slider ends at 60 and can only rest at its end.
    EXPECT_EQ(dialSlider(width)->value(), dialSlider(width)->maximum());
    // Gives a late write from the limited slider the chance to happen. Such a write would store
    // 0.3 in place of 0.4.
    processEvents();
    EXPECT_EQ(camera->config().settings.pan.deadZone, 0.4);
}

} // namespace
} // namespace velmora::test
