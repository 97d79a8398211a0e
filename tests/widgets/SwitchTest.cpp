#include "widgets/Switch.h"
#include "shell/SettingsTab.h"
#include "views/QtEnvironment.h"
#include "widgets/DarkBlueSwitchStyle.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

TEST(SwitchTest, PlainSwitchFlipsOnAClick) {
    Switch toggle(QStringLiteral("Edit Overlays"));
    toggle.show();
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, toggle.trackRect().center());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggled.size(), 1);
    // The label belongs to the switch.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(3, toggle.height() / 2));
    EXPECT_FALSE(toggle.isChecked());
}

TEST(SwitchTest, ModelSwitchOnlyAsksAndMovesWhenTold) {
    Switch tracking(QStringLiteral("Tracking"));
    tracking.setFollowsModel(true);
    tracking.show();
    QSignalSpy asked(&tracking, &Switch::flipRequested);
    QSignalSpy toggled(&tracking, &QAbstractButton::toggled);
    QTest::mouseClick(&tracking, Qt::LeftButton, {}, tracking.trackRect().center());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.at(0).at(0).toBool());
    EXPECT_FALSE(tracking.isChecked());
    EXPECT_EQ(toggled.size(), 0);
    tracking.setChecked(true); // the model reported the change
    QTest::mouseClick(&tracking, Qt::LeftButton, {}, tracking.trackRect().center());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked.at(1).at(0).toBool());
    EXPECT_TRUE(tracking.isChecked());
}

TEST(SwitchTest, OnTrackIsDarkBlue) {
    Switch toggle;
    toggle.setLabelVisible(false);
    toggle.resize(toggle.sizeHint());
    toggle.setChecked(true);
    const QImage on = toggle.grab().toImage();
    const QRect track = toggle.trackRect();
    // A point of the track left of the knob.
    EXPECT_EQ(on.pixelColor(track.left() + 4, track.center().y()).rgb(), darkBlue().rgb());
    EXPECT_EQ(darkBlue(), QColor::fromRgbF(0.14f, 0.34f, 0.72f));
}

// A switch without its label, 5 points inside a window of its own, shown.
struct SwitchInAWindow {
    explicit SwitchInAWindow(bool on) : toggle(new Switch(QString(), &window)) {
        toggle->setLabelVisible(false);
        toggle->resize(toggle->sizeHint());
        window.resize(toggle->sizeHint() + QSize(10, 10));
        toggle->move(5, 5);
        toggle->setChecked(on);
        window.show();
    }
    QWidget window;
    Switch* toggle;
};

// Graphics must stand apart from what is next to them by 3:1, measured on the colours painted.
TEST(SwitchTest, AnOffTrackStandsApartFromTheWindow) {
    SwitchInAWindow shown(false);
    QWidget& window = shown.window;
    Switch* toggle = shown.toggle;
    const QImage image = window.grab().toImage();
    const QRect track = toggle->trackRect().translated(toggle->pos());
    // Right of the knob, which sits at the left while off.
    const QColor fill = image.pixelColor(track.right() - 3, track.center().y());
    const QColor around = image.pixelColor(1, 1);
    EXPECT_EQ(around, window.palette().color(QPalette::Window));
    EXPECT_GE(contrastRatio(fill, around), 3.0)
        << fill.name().toStdString() << " on " << around.name().toStdString();
    EXPECT_EQ(fill.rgb(), DarkBlueSwitchStyle::offTrackColor(window.palette()).rgb());
}

// With the keyboard focus, a switch that is on shows a ring that stands apart from its dark blue
// track by 3:1: going out from the track, a band that differs from the track by 3:1, then the ring,
// which differs from that band by 3:1.
TEST(SwitchTest, TheFocusRingStandsApartFromATrackThatIsOn) {
    SwitchInAWindow shown(true);
    QWidget& window = shown.window;
    Switch* toggle = shown.toggle;
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    toggle->clearFocus(); // the active window may have handed it the focus
    ASSERT_FALSE(toggle->hasFocus());
    const QImage unfocused = toggle->grab().toImage();
    toggle->setFocus();
    ASSERT_TRUE(toggle->hasFocus());
    const QImage focused = toggle->grab().toImage();
    const QRect track = toggle->trackRect();
    const int y = track.center().y();
    // Left of the knob, which sits at the right while on.
    const QColor trackColour = focused.pixelColor(track.left() + track.height() / 2, y);
    ASSERT_EQ(trackColour.rgb(), darkBlue().rgb());
    // Outwards from the track's left end.
    std::optional<QColor> band;
    std::optional<QColor> ring;
    for (int x = track.left(); x >= 0 && !ring; --x) {
        const QColor pixel = focused.pixelColor(x, y);
        if (!band) {
            if (contrastRatio(pixel, trackColour) >= 3)
                band = pixel;
        } else if (contrastRatio(pixel, *band) >= 3) {
            ring = pixel;
            EXPECT_NE(unfocused.pixelColor(x, y), pixel) << "the ring is not drawn for the focus";
        }
    }
    ASSERT_TRUE(band) << "nothing round the track stands apart from it";
    ASSERT_TRUE(ring) << "no ring that stands apart from what lies between it and the track";
}

TEST(SymbolsTest, EveryNamedSymbolIsBundledAndDraws) {
    QStringList names;
    for (const char* name : {"plus", "video", "exclamationmark.triangle.fill", "sidebar.trailing",
                             "chevron.down", "chevron.right", "arrow.clockwise", "checkmark",
                             "minus.magnifyingglass", "plus.magnifyingglass", "trash", "doc.on.doc"})
        names << QString::fromLatin1(name);
    // The Settings window's tab icons.
    for (SettingsTab tab : allSettingsTabs)
        names << symbolName(tab);
    for (const QString& symbol : names) {
        const std::string name = symbol.toStdString();
        ASSERT_TRUE(hasSymbol(symbol)) << name;
        const QImage image = symbolIcon(symbol, Qt::red).pixmap(32, 32).toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = image.pixelColor(x, y).alpha() > 200 && image.pixelColor(x, y).red() > 200;
        EXPECT_TRUE(inked) << name;
    }
    EXPECT_FALSE(hasSymbol(QStringLiteral("no.such.symbol")));
}

} // namespace
} // namespace velmora
