#include "widgets/DialRow.h"
#include "views/QtEnvironment.h"
#include "widgets/ValueField.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

// Restores the default locale after a test that changed it.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) : saved(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
    QLocale saved;
};

TEST(ValueFieldTest, FormatsWithAtMostTheGivenDecimalsAndNoTrailingZeros) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {0.5, 2, "0.5"}, {8, 2, "8"},     {1.234, 2, "1.23"}, {60, 0, "60"},          {33.4, 0, "33"},
        {4, 1, "4"},     {9.5, 1, "9.5"}, {-0.001, 2, "0"},   {1234.5, 1, "1,234.5"}, {-5, 2, "-5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueField::format(c.value, c.digits).toStdString(), c.text) << c.value << " " << c.digits;
}

TEST(ValueFieldTest, ReadsNumbersOfTheLocaleAndRefusesTheRest) {
    {
        const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
        EXPECT_EQ(ValueField::parse(QStringLiteral("1.5")), 1.5);
        EXPECT_EQ(ValueField::parse(QStringLiteral(" -2 ")), -2.0);
        EXPECT_EQ(ValueField::parse(QStringLiteral("1,234.5")), 1234.5);
        for (const char* bad : {"", "abc", "1.5s", "inf", "nan", "-inf", "1e999", "Infinity"})
            EXPECT_FALSE(ValueField::parse(QString::fromLatin1(bad))) << bad;
    }
    {
        const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(ValueField::parse(QStringLiteral("1,5")), 1.5);
        EXPECT_EQ(ValueField::format(1.25, 2), QStringLiteral("1,25"));
    }
}

class DialRowTest : public ::testing::Test {
protected:
    // Types text into the row's field as a user would and commits it with Return.
    static void typeAndReturn(DialRow& row, const QString& text) {
        row.field()->setFocus();
        row.field()->selectAll();
        QTest::keyClicks(row.field(), text);
        QTest::keyClick(row.field(), Qt::Key_Return);
    }
};

TEST_F(DialRowTest, PercentDialShowsHundredfoldAndStoresTypedNumbersBackClamped) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DialRow row(QStringLiteral("Inertia"), {0, 1}, QString(), true, QStringLiteral("Heavier."));
    row.show();
    row.setValue(0.6);
    EXPECT_EQ(row.field()->text(), QStringLiteral("60"));
    EXPECT_EQ(row.unitLabel()->text(), QStringLiteral("%"));
    EXPECT_FALSE(row.unitLabel()->isHidden());
    EXPECT_EQ(row.toolTip(), QStringLiteral("Heavier."));
    EXPECT_EQ(row.field()->accessibleName(), QStringLiteral("Inertia"));

    QSignalSpy edited(&row, &DialRow::valueEdited);
    struct Case {
        const char* typed;
        double stored;
    };
    for (const Case c : {Case{"33", 0.33}, Case{"-5", 0.0}, Case{"150", 1.0}}) {
        edited.clear();
        typeAndReturn(row, QString::fromLatin1(c.typed));
        ASSERT_EQ(edited.size(), 1) << c.typed;
        EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), c.stored) << c.typed;
    }
    // Text that is no number commits nothing, and the field shows the value again.
    edited.clear();
    typeAndReturn(row, QStringLiteral("lots"));
    EXPECT_EQ(edited.size(), 0);
    EXPECT_EQ(row.field()->text(), QStringLiteral("60"));
}

TEST_F(DialRowTest, UnitsDecimalsAndNoUnitForPlainDials) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DialRow seconds(QStringLiteral("Move time"), {2, 30}, QStringLiteral("s"), false);
    struct Case {
        double value;
        const char* text;
    };
    for (const Case c : {Case{1.5, "1.5"}, Case{4, "4"}, Case{1.234, "1.23"}}) {
        seconds.setValue(c.value);
        EXPECT_EQ(seconds.field()->text().toStdString(), c.text);
        EXPECT_EQ(seconds.value(), c.value);
    }
    EXPECT_EQ(seconds.unitLabel()->text(), QStringLiteral("s"));
    EXPECT_TRUE(seconds.toolTip().isEmpty());

    DialRow plain(QStringLiteral("Responsiveness"), {0.3, 3}, QString(), false);
    EXPECT_TRUE(plain.unitLabel()->isHidden());
}

TEST_F(DialRowTest, ValueOutsideTheRangeIsShownAsItIsWithTheSliderPinnedAndNotWrittenBack) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DialRow row(QStringLiteral("Hold"), {0, 0.6}, QString(), true);
    QSignalSpy edited(&row, &DialRow::valueEdited);
    row.setValue(0.7);
    EXPECT_EQ(row.field()->text(), QStringLiteral("70"));
    EXPECT_EQ(row.slider()->value(), DialRow::sliderSteps);
    row.setValue(-3);
    EXPECT_EQ(row.slider()->value(), 0);
    row.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(row.slider()->value(), 0);
    EXPECT_EQ(edited.size(), 0);
}

TEST_F(DialRowTest, SliderMovesEditTheValueOverTheRange) {
    DialRow row(QStringLiteral("Max speed"), {0.5, 30}, QStringLiteral("°/s"), false);
    row.setValue(8);
    QSignalSpy edited(&row, &DialRow::valueEdited);
    row.slider()->setValue(DialRow::sliderSteps);
    row.slider()->setValue(0);
    row.slider()->setValue(DialRow::sliderSteps / 2);
    ASSERT_EQ(edited.size(), 3);
    EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), 30);
    EXPECT_DOUBLE_EQ(edited.at(1).at(0).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(edited.at(2).at(0).toDouble(), 15.25);
}

TEST_F(DialRowTest, FieldCommitsWhenItLosesTheFocus) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QWidget window;
    auto* row =
        new DialRow(QStringLiteral("Max speed"), {0.5, 30}, QStringLiteral("°/s"), false, {}, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    row->setValue(8);
    QSignalSpy edited(row, &DialRow::valueEdited);
    row->field()->setFocus();
    row->field()->selectAll();
    QTest::keyClicks(row->field(), QStringLiteral("0.2"));
    EXPECT_EQ(edited.size(), 0);
    other->setFocus();
    ASSERT_EQ(edited.size(), 1);
    EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), 0.5);
}

TEST_F(DialRowTest, ShownValueDoesNotOverwriteTextBeingTyped) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QWidget window;
    auto* row =
        new DialRow(QStringLiteral("Max speed"), {0.5, 30}, QStringLiteral("°/s"), false, {}, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    row->setValue(8);
    row->field()->setFocus();
    row->field()->selectAll();
    QTest::keyClicks(row->field(), QStringLiteral("12"));
    row->setValue(9); // a remote change arriving while the user types
    EXPECT_EQ(row->field()->text(), QStringLiteral("12"));
    QSignalSpy edited(row, &DialRow::valueEdited);
    QTest::keyClick(row->field(), Qt::Key_Return);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), 12);
}

} // namespace
} // namespace velmora
