#include "widgets/Switch.h"
#include "shell/SettingsTab.h"
#include "views/QtEnvironment.h"
#include "widgets/DarkBlueSwitchStyle.h"
#include "widgets/Symbols.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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
