/*
 * Checks how a dial row turns a number into text and a slider position, and turns typing, slider
 * moves and keys back into edits. The tests drive the real child widgets and read the results from
 * valueEdited through a signal spy. Edits are only announced: no test feeds them back with
 * setValue, so the row's own value stays what the test last set. Tests whose outcome depends on
 * number format first fix the default locale with a LocaleScope, and those that depend on focus
 * first wait for an active window.
 */
#include "widgets/DialRow.h"
#include "support/FindChild.h"
#include "views/QtEnvironment.h"
#include "widgets/DarkBlueSwitchStyle.h"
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
    // The member initialiser runs before the body, so saved holds the previous default and not the
    // new locale.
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
    // The digits are an upper limit: 1.234 with 2 gives 1.23, while 9.5 with 1 keeps its single
    // decimal. Stripping zeros must stop at the decimal point, or 60 with 0 digits would become 6.
    // A negative that rounds to zero loses its sign, so -0.001 reads 0, and 1234.5 gets the
    // locale's group separator.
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
        // Infinity and NaN are refused although a double can hold them, and 1e999 is refused
        // because it exceeds the largest double. A unit after the number, as in 1.5s, makes the
        // whole text invalid.
        for (const char* bad : {"", "abc", "1.5s", "inf", "nan", "-inf", "1e999", "Infinity"})
            EXPECT_FALSE(ValueField::parse(QString::fromLatin1(bad))) << bad;
    }
    {
        // The comma that groups thousands in the English case is the decimal separator here, so
        // parse and format must both follow the default locale.
        const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(ValueField::parse(QStringLiteral("1,5")), 1.5);
        EXPECT_EQ(ValueField::format(1.25, 2), QStringLiteral("1,25"));
    }
}

// The row's parts, by name.
ValueField* field(const DialRow& row) {
    return test::namedChild<ValueField>(&row, QStringLiteral("dialField"));
}
QSlider* slider(const DialRow& row) {
    return test::namedChild<QSlider>(&row, QStringLiteral("dialSlider"));
}
QLabel* unit(const DialRow& row) {
    return test::namedChild<QLabel>(&row, QStringLiteral("dialUnit"));
}

class DialRowTest : public ::testing::Test {
protected:
    // Types text into the row's field as a user would and commits it with Return.
    static void typeAndReturn(DialRow& row, const QString& text) {
        field(row)->setFocus();
        // With everything selected the typed keys replace the shown number instead of joining it.
        field(row)->selectAll();
        QTest::keyClicks(field(row), text);
        QTest::keyClick(field(row), Qt::Key_Return);
    }
};

TEST_F(DialRowTest, PercentDialShowsHundredfoldAndStoresTypedNumbersBackClamped) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // The unit is empty, yet the percent flag alone makes the label show %. The title doubles as
    // the field's accessible name, and the last argument becomes the tooltip.
    DialRow row(QStringLiteral("Inertia"), {0, 1}, QString(), true, QStringLiteral("Heavier."));
    row.show();
    row.setValue(0.6);
    EXPECT_EQ(field(row)->text(), QStringLiteral("60"));
    EXPECT_EQ(unit(row)->text(), QStringLiteral("%"));
    EXPECT_FALSE(unit(row)->isHidden());
    EXPECT_EQ(row.toolTip(), QStringLiteral("Heavier."));
    EXPECT_EQ(field(row)->accessibleName(), QStringLiteral("Inertia"));

    QSignalSpy edited(&row, &DialRow::valueEdited);
    struct Case {
        const char* typed;
        double stored;
    };
    // Typed numbers are divided by a hundred and then clamped to 0 to 1: 33 gives 0.33, -5 gives
    // -0.05 and so 0, and 150 gives 1.5 and so 1.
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
    // The field returns to 60, not to the 150 or 100 of the last edit, because the row still holds
    // the 0.6 given to setValue.
    EXPECT_EQ(field(row)->text(), QStringLiteral("60"));
}

TEST_F(DialRowTest, UnitsDecimalsAndNoUnitForPlainDials) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DialRow seconds(QStringLiteral("Move time"), {2, 30}, QStringLiteral("s"), false);
    struct Case {
        double value;
        const char* text;
    };
    // Rounding affects only the text: 1.234 is shown as 1.23, but value() still returns 1.234. The
    // 1.5 lies below the range's lower end of 2 and is kept too, since setValue does not clamp.
    for (const Case c : {Case{1.5, "1.5"}, Case{4, "4"}, Case{1.234, "1.23"}}) {
        seconds.setValue(c.value);
        EXPECT_EQ(field(seconds)->text().toStdString(), c.text);
        EXPECT_EQ(seconds.value(), c.value);
    }
    EXPECT_EQ(unit(seconds)->text(), QStringLiteral("s"));
    EXPECT_TRUE(seconds.toolTip().isEmpty());

    // Without the percent flag an empty unit hides the label.
    DialRow plain(QStringLiteral("Responsiveness"), {0.3, 3}, QString(), false);
    EXPECT_TRUE(unit(plain)->isHidden());
}

TEST_F(DialRowTest, ValueOutsideTheRangeIsShownAsItIsWithTheSliderPinnedAndNotWrittenBack) {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    DialRow row(QStringLiteral("Hold"), {0, 0.6}, QString(), true);
    QSignalSpy edited(&row, &DialRow::valueEdited);
    // On this percent dial 0.7 lies above the maximum of 0.6, so the field says 70 while the
    // slider stops at its last step. Pinning the slider must not count as a user's edit, or merely
    // showing a value would change it; the empty spy at the end checks that.
    row.setValue(0.7);
    EXPECT_EQ(field(row)->text(), QStringLiteral("70"));
    EXPECT_EQ(slider(row)->value(), DialRow::sliderSteps);
    row.setValue(-3);
    EXPECT_EQ(slider(row)->value(), 0);
    row.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(slider(row)->value(), 0);
    EXPECT_EQ(edited.size(), 0);
}

TEST_F(DialRowTest, SliderMovesEditTheValueOverTheRange) {
    DialRow row(QStringLiteral("Max speed"), {0.5, 30}, QStringLiteral("°/s"), false);
    row.setValue(8);
    QSignalSpy edited(&row, &DialRow::valueEdited);
    slider(row)->setValue(DialRow::sliderSteps);
    slider(row)->setValue(0);
    // Half way along the slider is 0.5 + 29.5 / 2 = 15.25. The starting value of 8 lies between
    // the ends, so each of the three calls really moves the slider and gives one signal.
    slider(row)->setValue(DialRow::sliderSteps / 2);
    ASSERT_EQ(edited.size(), 3);
    EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), 30);
    EXPECT_DOUBLE_EQ(edited.at(1).at(0).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(edited.at(2).at(0).toDouble(), 15.25);
}

// From the keyboard a dial moves in steps a person can see: an arrow by a hundredth of the range
// (a whole percent on a percent dial), Page Up and Page Down by a tenth; and the slider that has
// the focus shows the accent's ring.
TEST_F(DialRowTest, ArrowsAndPageKeysMoveVisibleStepsAndTheFocusShows) {
    struct Case {
        const char* title;
        ClosedRange<double> range;
        bool percent;
        double start;
        double arrow; // the change of one arrow key
    };
    const Case cases[] = {
        {"Max speed", {0.5, 30}, false, 8, 0.295},
        {"Inertia", {0, 1}, true, 0.5, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QWidget window;
        auto* row = new DialRow(QString::fromLatin1(c.title), c.range, QString(), c.percent, {}, &window);
        window.resize(300, row->sizeHint().height() + 10);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active, so the focus checks
        // below depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        row->setValue(c.start);
        QSlider* dial = slider(*row);
        // Showing the window may already have given the slider the focus, so it is cleared before
        // the comparison picture is taken.
        dial->clearFocus();
        const QImage unfocused = dial->grab().toImage();
        dial->setFocus();
        ASSERT_TRUE(dial->hasFocus());
        QSignalSpy edited(row, &DialRow::valueEdited);
        const double from = edited.isEmpty() ? c.start : edited.last().at(0).toDouble();
        QTest::keyClick(dial, Qt::Key_Right);
        ASSERT_EQ(edited.size(), 1);
        const double once = edited.last().at(0).toDouble();
        // The slider moves in whole positions, so the start and the step may be slightly rounded;
        // two percent of a step allows for that.
        EXPECT_NEAR(once - from, c.arrow, c.arrow * 0.02);
        QTest::keyClick(dial, Qt::Key_Left);
        // The slider keeps the place the right arrow gave it, so one left arrow returns to the
        // start, and Page Up is then measured from there as well.
        EXPECT_NEAR(edited.last().at(0).toDouble(), from, c.arrow * 0.02);
        QTest::keyClick(dial, Qt::Key_PageUp);
        EXPECT_NEAR(edited.last().at(0).toDouble() - from, 10 * c.arrow, c.arrow * 0.1);

        // The ring: accent-coloured pixels that the unfocused slider does not have.
        const QImage focused = dial->grab().toImage();
        auto accentPixels = [](const QImage& image) {
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += image.pixelColor(x, y).rgb() == darkBlue().rgb();
            return count;
        };
        EXPECT_EQ(accentPixels(unfocused), 0);
        // A ring runs along both the top and the bottom, so it needs more pixels than a single
        // line across the width.
        EXPECT_GT(accentPixels(focused), dial->width()) << "no ring round the focused slider";
    }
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
    field(*row)->setFocus();
    field(*row)->selectAll();
    // Typing alone reports nothing. When the focus moves on, 0.2 is committed and clamped to the
    // range's minimum of 0.5.
    QTest::keyClicks(field(*row), QStringLiteral("0.2"));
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
    field(*row)->setFocus();
    field(*row)->selectAll();
    QTest::keyClicks(field(*row), QStringLiteral("12"));
    row->setValue(9); // a remote change arriving while the user types
    // The field keeps the unfinished 12, and Return then commits that text and not the 9 that
    // arrived meanwhile.
    EXPECT_EQ(field(*row)->text(), QStringLiteral("12"));
    QSignalSpy edited(row, &DialRow::valueEdited);
    QTest::keyClick(field(*row), Qt::Key_Return);
    ASSERT_EQ(edited.size(), 1);
    EXPECT_DOUBLE_EQ(edited.at(0).at(0).toDouble(), 12);
}

} // namespace
} // namespace velmora
