/*
 * Drives a naming dialog through its field and buttons and checks what it asks and what it
 * commits. A commit trims the name and passes it to the check callback; a free name is committed
 * at once, while a clash shows a warning and relabels the action button, and a second press then
 * commits without asking again. The Presenter supplies both callbacks and logs their calls. Closed
 * sheets are deleted later, so tests run processEvents before they expect the QPointer to be null.
 */
#include "widgets/NameSheet.h"
#include "support/FindChild.h"
#include "views/QtEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

// A presenter that records every call the sheet makes.
struct Presenter {
    // Left empty, it makes every name free.
    std::optional<QString> clashFor; // names equal to this clash
    std::vector<QString> checked = {};
    std::vector<QString> committed = {};

    NameSheet* make(const QString& initial) {
        auto* sheet = new NameSheet(
            QStringLiteral("Rename Camera"), QStringLiteral("The name is shown in the list."),
            QStringLiteral("Rename"), QStringLiteral("Use Anyway"), initial,
            [this](const QString& name) -> std::optional<QString> {
                // The callbacks capture this presenter, so it has to outlive any use of the sheet.
                // Each name is logged before the comparison, so checked counts refused names too.
                checked.push_back(name);
                if (clashFor && name.compare(*clashFor, Qt::CaseInsensitive) == 0)
                    return QStringLiteral("Another camera is already called “") + name + QStringLiteral("”.");
                return std::nullopt;
            },
            [this](const QString& name) { committed.push_back(name); });
        // The sheet has no parent, so closing it is what frees it; callers watch it through a
        // QPointer.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        return sheet;
    }
};

void retype(NameSheet* sheet, const QString& text) {
    test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->selectAll();
    QTest::keyClicks(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField")), text);
}

TEST(NameSheetTest, ClashWarnsFirstAndTheSecondPressCommitsTheTrimmedName) {
    Presenter presenter{QStringLiteral("Stage Left")};
    QPointer<NameSheet> sheet = presenter.make(QStringLiteral("Camera"));
    // Focus is demanded only when the platform reports a focused window at all.
    EXPECT_TRUE(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->hasFocus() ||
                !QGuiApplication::focusWindow());
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(),
              QStringLiteral("Rename"));
    // The spaces and the lower case are both deliberate: the sheet must trim before it asks, and
    // the presenter ignores case, so this clashes with Stage Left.
    retype(sheet, QStringLiteral("  stage left  "));

    QTest::keyClick(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField")), Qt::Key_Return);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(presenter.checked, std::vector<QString>{QStringLiteral("stage left")});
    EXPECT_TRUE(presenter.committed.empty());
    ASSERT_TRUE(sheet->warning());
    EXPECT_EQ(test::namedChild<QLabel>(sheet, QStringLiteral("warning"))->text(),
              QStringLiteral("Another camera is already called “stage left”."));
    // isVisibleTo asks whether the label would show with the sheet, whatever the state of the
    // sheet itself on screen.
    EXPECT_TRUE(test::namedChild<QLabel>(sheet, QStringLiteral("warning"))->isVisibleTo(sheet));
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(),
              QStringLiteral("Use Anyway"));

    QTest::mouseClick(test::namedChild<QPushButton>(sheet, QStringLiteral("action")), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(presenter.checked.size(), 1u); // the confirmation does not ask again
    EXPECT_EQ(presenter.committed, std::vector<QString>{QStringLiteral("stage left")});
    EXPECT_FALSE(sheet); // closed and deleted
}

TEST(NameSheetTest, AnEditWithdrawsTheWarningAndTheNextPressChecksAgain) {
    Presenter presenter{QStringLiteral("Podium")};
    QPointer<NameSheet> sheet = presenter.make(QStringLiteral("Podium"));
    EXPECT_FALSE(sheet->warning()); // the initial name is no edit
    // The initial name is checked like a typed one, so Podium clashes without any edit.
    sheet->commit();
    ASSERT_TRUE(sheet->warning());
    // End drops any selection and puts the cursor last, so the X is appended and Backspace removes
    // just that. The text ends as it began, which shows that the edit itself withdraws the
    // warning, not a different name.
    QTest::keyClick(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField")), Qt::Key_End);
    QTest::keyClick(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField")), Qt::Key_X);
    QTest::keyClick(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField")), Qt::Key_Backspace);
    EXPECT_EQ(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField"))->text(),
              QStringLiteral("Podium"));
    EXPECT_FALSE(sheet->warning());
    EXPECT_FALSE(test::namedChild<QLabel>(sheet, QStringLiteral("warning"))->isVisibleTo(sheet));
    EXPECT_EQ(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->text(),
              QStringLiteral("Rename"));
    sheet->commit();
    EXPECT_TRUE(sheet->warning());
    // One check for each commit: withdrawing the warning also cancels the pending confirmation.
    EXPECT_EQ(presenter.checked.size(), 2u);
    EXPECT_TRUE(presenter.committed.empty());
    sheet->close();
}

TEST(NameSheetTest, BlankNamesAndCancelCommitNothing) {
    Presenter presenter{QStringLiteral("Zone 1")};
    QPointer<NameSheet> sheet = presenter.make(QString());
    EXPECT_FALSE(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->isEnabled());
    retype(sheet, QStringLiteral("   "));
    EXPECT_FALSE(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->isEnabled());
    // Return must respect the blank name as the disabled button does: it neither asks nor closes
    // the sheet.
    QTest::keyClick(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField")), Qt::Key_Return);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(presenter.checked.empty());

    // A warning on show, then Escape: nothing is committed.
    retype(sheet, QStringLiteral("zone 1"));
    EXPECT_TRUE(test::namedChild<QPushButton>(sheet, QStringLiteral("action"))->isEnabled());
    sheet->commit();
    ASSERT_TRUE(sheet->warning());
    // The warning is showing, so another commit would be accepted as confirmation; Escape has to
    // close the sheet without one.
    QTest::keyClick(sheet, Qt::Key_Escape);
    test::processEvents();
    EXPECT_FALSE(sheet);
    EXPECT_TRUE(presenter.committed.empty());

    // Cancel likewise.
    QPointer<NameSheet> second = presenter.make(QStringLiteral("Name"));
    QTest::mouseClick(test::namedChild<QPushButton>(second, QStringLiteral("cancel")), Qt::LeftButton);
    test::processEvents();
    EXPECT_FALSE(second);
    // Both sheets share one presenter, so the empty list covers the Escape and the Cancel.
    EXPECT_TRUE(presenter.committed.empty());
}

TEST(NameSheetTest, WithoutAClashTheFirstPressCommitsInnerSpacesKept) {
    // With no clash set, a single press goes through the check and straight on to the commit.
    Presenter presenter;
    QPointer<NameSheet> sheet = presenter.make(QString());
    retype(sheet, QStringLiteral("  Wide  shot \t"));
    QTest::keyClick(test::namedChild<QLineEdit>(sheet, QStringLiteral("nameField")), Qt::Key_Return);
    test::processEvents();
    // Only the ends are trimmed: the two spaces inside the name survive, and the check sees the
    // same text that is committed.
    EXPECT_EQ(presenter.committed, std::vector<QString>{QStringLiteral("Wide  shot")});
    EXPECT_EQ(presenter.checked, std::vector<QString>{QStringLiteral("Wide  shot")});
    EXPECT_FALSE(sheet);
}

} // namespace
} // namespace velmora
