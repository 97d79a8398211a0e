/*
 * Drives the settings window on a live model and a real remote control server: port entry, server
 * status, the open access warning, copying of example URLs, and the tab remembered between
 * openings. Input goes in through the widgets or the model, and the tests check that the other
 * side follows. Starting to listen, or failing to, is reported through the event loop, so those
 * checks wait, while switching off and token changes are checked at once. The tests that start the
 * server use real local ports.
 */
#include "shell/ShellEnvironment.h"
#include "shell/ShellModel.h"
#include "support/FindChild.h"

#include "shell/RemoteControlSettings.h"
#include "shell/SettingsView.h"
#include "viewstate/Preferences.h"
#include "widgets/FormSection.h"
#include "widgets/Switch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A port nobody listens on right now.
int freePort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free one. The probe stops listening when it goes out of scope,
    // which leaves the number for the server under test.
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// The view is declared last because it is built on the model, the remote control and the
// preferences and its callback writes to opened; it is therefore also destroyed before them.
class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest()
        : preferences(test::scratchFolder() + QStringLiteral("/settings-window.ini")),
          view(
              shell.model(), shell.remote(), [this](const QString& id) { opened << id; }, &preferences) {}

    RemoteControlSettings& remote() {
        return *test::namedChild<RemoteControlSettings>(&view, QStringLiteral("remoteControl"));
    }

    test::ShellModel shell;
    Preferences preferences;
    // The ids passed to the view's callback, in the order of the calls.
    QStringList opened;
    SettingsView view;
};

TEST_F(SettingsWindowTest, PortFieldAppliesOnlyWholeNumbersFrom1024To65535) {
    AppModel& model = shell.model();
    model.setApiPort(8765);
    view.show();
    ASSERT_EQ(remote().portText(), QStringLiteral("8765"));
    struct Case {
        // Read as UTF-8, because the last case holds digits outside ASCII.
        const char* typed;
        std::int64_t port; // the model's port afterwards
        const char* shown; // the field afterwards
    };
    // The cases run in order on one model, so a refused entry has to fall back to the last port
    // accepted: "80" leaves 8765, while "1023" comes after 65535 and leaves that. A leading zero
    // or plus sign is accepted and stays in the field as typed. Spaces, a minus sign, exponents,
    // non-ASCII digits and numbers too long for an integer are refused.
    const Case cases[] = {
        {"80", 8765, "8765"},
        {"1024", 1024, "1024"},
        {"65535", 65535, "65535"},
        {"1023", 65535, "65535"},
        {"65536", 65535, "65535"},
        {"abc", 65535, "65535"},
        {"", 65535, "65535"},
        {" 9000", 65535, "65535"},
        {"9000 ", 65535, "65535"},
        {"09000", 9000, "09000"},
        {"+9001", 9001, "+9001"},
        {"-9002", 9001, "9001"},
        {"+", 9001, "9001"},
        {"9e3", 9001, "9001"},
        {"99999999999999999999", 9001, "9001"},
        {"-99999999999999999999", 9001, "9001"},
        {"٩٠٠٠", 9001, "9001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        test::namedChild<QLineEdit>(&remote(), QStringLiteral("port"))->setFocus();
        // Setting the text alone applies nothing; the Return key that follows does.
        test::namedChild<QLineEdit>(&remote(), QStringLiteral("port"))->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(test::namedChild<QLineEdit>(&remote(), QStringLiteral("port")), Qt::Key_Return);
        EXPECT_EQ(model.apiPort(), c.port);
        EXPECT_EQ(remote().portText(), QString::fromUtf8(c.shown));
    }

    // Typing without Return changes nothing, and the field shows the port in use when it comes back.
    remote().setPortText(QStringLiteral("12000"));
    view.setTab(SettingsTab::presets);
    view.setTab(SettingsTab::remoteControl);
    EXPECT_EQ(model.apiPort(), 9001);
    EXPECT_EQ(remote().portText(), QStringLiteral("9001"));
    EXPECT_EQ(remote().baseURL(),
              QStringLiteral("http://%1:9001").arg(RemoteControlSettings::localHostName()));
    EXPECT_EQ(test::namedChild<QLabel>(&remote(), QStringLiteral("baseURL"))->text(), remote().baseURL());
}

// Walks one server through off, listening, refused and off again, comparing the status text at
// each stage.
TEST_F(SettingsWindowTest, StatusFollowsTheServer) {
    AppModel& model = shell.model();
    EXPECT_EQ(test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->text(),
              QStringLiteral("Remote control is switched off."));
    // Being switched off counts as a problem for the status row, just as a refused port does.
    EXPECT_TRUE(remote().statusIsProblem());
    EXPECT_FALSE(test::namedChild<Switch>(&remote(), QStringLiteral("remoteEnabled"))->isChecked());

    const int port = freePort();
    model.setApiPort(port);
    test::namedChild<Switch>(&remote(), QStringLiteral("remoteEnabled"))->click();
    EXPECT_TRUE(model.apiEnabled());
    const QString listening = QStringLiteral("Listening on port %1").arg(port);
    // The server starts through the event loop, so the text is awaited. If the wait times out, the
    // text last shown goes into the failure message.
    ASSERT_TRUE(test::waitUntil([&] {
        return test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->text() == listening;
    })) << test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->text().toStdString();
    EXPECT_FALSE(remote().statusIsProblem());
    // A normal status uses the application's own active text colour; the refused case below has to
    // differ from it.
    EXPECT_EQ(
        test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->palette().color(QPalette::WindowText),
        QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));

    // A port someone else holds is reported in the status row, dimmed.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    // Remote control is still on, so the new port alone has to make the server move, without the
    // switch being touched. The holder keeps the port taken until the test ends.
    model.setApiPort(holder.serverPort());
    // Only the start is compared, since the reason that follows it is not fixed here.
    const QString refused = QStringLiteral("Port %1 cannot be used: ").arg(holder.serverPort());
    ASSERT_TRUE(test::waitUntil([&] {
        return test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->text().startsWith(refused);
    })) << test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->text().toStdString();
    EXPECT_NE(
        test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->palette().color(QPalette::WindowText),
        QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText));

    // Switching off shows in the status straight away, so there is no wait here.
    test::namedChild<Switch>(&remote(), QStringLiteral("remoteEnabled"))->click();
    EXPECT_FALSE(model.apiEnabled());
    EXPECT_EQ(test::namedChild<QLabel>(&remote(), QStringLiteral("status"))->text(),
              QStringLiteral("Remote control is switched off."));

    // Unlike the port, the token reaches the model as it is typed, with no Return.
    test::namedChild<QLineEdit>(&remote(), QStringLiteral("token"))->setFocus();
    QTest::keyClicks(test::namedChild<QLineEdit>(&remote(), QStringLiteral("token")),
                     QStringLiteral("s3cret"));
    EXPECT_EQ(model.apiToken(), "s3cret");
    EXPECT_EQ(test::namedChild<QLineEdit>(&remote(), QStringLiteral("token"))->echoMode(),
              QLineEdit::Password);
    EXPECT_EQ(test::namedChild<QLineEdit>(&remote(), QStringLiteral("token"))->placeholderText(),
              QStringLiteral("None"));
}

TEST_F(SettingsWindowTest, SaysThatAnyoneCanControlTheCamerasOnlyWhileListeningWithoutAToken) {
    AppModel& model = shell.model();
    model.setApiToken("");
    // A child of a window that is not shown is never visible, so without this the checks for a
    // visible line could not pass.
    view.show();
    // The pointer is kept for the whole test, so the line has to be hidden and shown again, not
    // replaced.
    auto* line = test::namedChild<QLabel>(&view, QStringLiteral("openAccess"));
    // Switched off, nothing listens: nobody can reach the port, so there is nothing to warn of.
    ASSERT_FALSE(model.apiEnabled());
    EXPECT_FALSE(line->isVisible());

    const int port = freePort();
    model.setApiPort(port);
    model.setApiEnabled(true);
    const QString listening = QStringLiteral("Listening on port %1").arg(port);
    ASSERT_TRUE(test::waitUntil([&] { return remote().statusText() == listening; }))
        << remote().statusText().toStdString();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Without a token, anyone who can reach this computer on port %1 "
                                           "can control the cameras.")
                                .arg(port));
    // Setting or clearing the token moves the line within the same call, while the server's state
    // stays as it is.
    model.setApiToken("secret");
    EXPECT_FALSE(line->isVisible());
    model.setApiToken("");
    EXPECT_TRUE(line->isVisible());

    // A port someone else holds: the server does not listen, and the warning goes with it.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    model.setApiPort(holder.serverPort());
    ASSERT_TRUE(test::waitUntil([&] {
        return remote().statusText().contains(QStringLiteral("cannot be used"));
    })) << remote().statusText().toStdString();
    EXPECT_FALSE(line->isVisible());

    // Going back to the first port has to bring the line back with that port's number. Listening
    // starts again through the event loop, hence the wait.
    model.setApiPort(port);
    ASSERT_TRUE(test::waitUntil([&] { return line->isVisible(); }));
    EXPECT_TRUE(line->text().contains(QStringLiteral("port %1").arg(port)));
    model.setApiEnabled(false);
    EXPECT_FALSE(line->isVisible());
}

TEST_F(SettingsWindowTest, CopiesPathsAloneOrWithTheBaseURLWhileAltIsHeld) {
    view.show();
    const auto& paths = RemoteControlSettings::examplePaths();
    // Asserted because paths are picked by index below. Adding an example means changing this
    // count and the button count, and moving one may change what indexes 3 and 5 refer to.
    ASSERT_EQ(paths.size(), 12u);
    // Each example's button is named after the path it copies.
    auto copyPath = [&](const QString& path) {
        return test::namedChild<QToolButton>(&remote(), QStringLiteral("copy ") + path);
    };
    // The slash in the pattern keeps "copyBaseURL" out of the count.
    EXPECT_EQ(remote().findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^copy /"))).size(), 12);
    EXPECT_EQ(paths.front(),
              std::make_pair(QStringLiteral("Status of every camera"), QStringLiteral("/api/status")));
    EXPECT_EQ(paths.back().second, QStringLiteral("/api/cameras/1/shot/medium"));
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        QToolButton* button;
        Qt::KeyboardModifiers modifiers;
        QString copied;
    };
    const QString base = remote().baseURL();
    // A plain click on an example copies the path, and a held key puts the base URL in front. The
    // base URL button copies the same text with or without a key. The entry for index 3 shows that
    // a query string is copied unchanged.
    const Case cases[] = {
        {copyPath(QStringLiteral("/api/status")), Qt::NoModifier, QStringLiteral("/api/status")},
        {copyPath(QStringLiteral("/api/status")), Qt::AltModifier, base + QStringLiteral("/api/status")},
        {copyPath(paths[3].second), Qt::AltModifier,
         base + QStringLiteral("/api/cameras/1/set?panMaxSpeed=4&panInertia=0.7")},
        // Shift does what Alt does, for window managers that take Alt with a click.
        {copyPath(QStringLiteral("/api/status")), Qt::ShiftModifier, base + QStringLiteral("/api/status")},
        {test::namedChild<QToolButton>(&remote(), QStringLiteral("copyBaseURL")), Qt::NoModifier, base},
        {test::namedChild<QToolButton>(&remote(), QStringLiteral("copyBaseURL")), Qt::AltModifier, base},
        {test::namedChild<QToolButton>(&remote(), QStringLiteral("copyBaseURL")), Qt::ShiftModifier, base},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copied.toStdString());
        // The last three cases copy the same text, so without this reset a click that copied
        // nothing would pass on the result of the one before.
        clipboard->setText(QStringLiteral("stale"));
        QTest::mouseClick(c.button, Qt::LeftButton, c.modifiers);
        EXPECT_EQ(clipboard->text(), c.copied);
    }
    EXPECT_EQ(test::namedChild<QToolButton>(&remote(), QStringLiteral("copyBaseURL"))->toolTip(),
              QStringLiteral("Copy Base URL"));
    EXPECT_EQ(copyPath(paths[5].second)->toolTip(), QStringLiteral("Copy Path"));
}

// Does without the fixture because each case needs a view of its own, opened after the preference
// was stored.
TEST(SettingsTabs, OpenOnTheTabChosenLast) {
    test::ShellModel shell;
    Preferences preferences(test::scratchFolder() + QStringLiteral("/settings-tabs.ini"));
    struct Case {
        const char* stored;
        SettingsTab tab;
    };
    // The stored name has to match exactly: "Presets" with a capital opens Remote Control instead.
    for (const Case& c :
         {Case{"presets", SettingsTab::presets}, Case{"remoteControl", SettingsTab::remoteControl},
          Case{"Presets", SettingsTab::remoteControl}, Case{"", SettingsTab::remoteControl}}) {
        SCOPED_TRACE(c.stored);
        preferences.setSettingsTab(QString::fromLatin1(c.stored));
        // The tab is chosen while the view is built, so the preference must be set first. The
        // callback is left empty because no link is followed here.
        SettingsView view(shell.model(), shell.remote(), {}, &preferences);
        EXPECT_EQ(view.tab(), c.tab);
        EXPECT_EQ(view.size(), QSize(640, 580));
        ASSERT_EQ(test::namedChild<QTabWidget>(&view, QStringLiteral("settingsTabs"))->count(), 2);
        EXPECT_EQ(test::namedChild<QTabWidget>(&view, QStringLiteral("settingsTabs"))->tabText(0),
                  QStringLiteral("Remote Control"));
        EXPECT_EQ(test::namedChild<QTabWidget>(&view, QStringLiteral("settingsTabs"))->tabText(1),
                  QStringLiteral("Presets"));
    }
    SettingsView view(shell.model(), shell.remote(), {}, &preferences);
    // The last case leaves the stored choice on the first tab, so index 1 is a real change.
    // QTabWidget signals a change of tab only when the index differs from the current one.
    test::namedChild<QTabWidget>(&view, QStringLiteral("settingsTabs"))->setCurrentIndex(1);
    EXPECT_EQ(preferences.settingsTab(), QStringLiteral("presets"));
    test::namedChild<QTabWidget>(&view, QStringLiteral("settingsTabs"))->setCurrentIndex(0);
    EXPECT_EQ(preferences.settingsTab(), QStringLiteral("remoteControl"));
}

TEST_F(SettingsWindowTest, PathsFooterLeadsToTheQuickStart) {
    QLabel* footer = nullptr;
    // The section is picked by its header text, so rewording the header "Paths" makes the
    // assertion below fail.
    for (FormSection* section : remote().findChildren<FormSection*>())
        if (test::namedChild<QLabel>(section, QStringLiteral("sectionHeader"))->text() ==
            QLatin1String("Paths"))
            footer = section->footerLabel();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains(QStringLiteral("hold Alt or Shift to copy the whole URL")));
    // "Option" is the name of the Alt key on a Mac keyboard and does not belong in this text.
    EXPECT_FALSE(footer->text().contains(QStringLiteral("Option")));
    // Emits the label's signal directly in place of a click on the link; the id has to travel
    // through the view to the fixture's callback.
    Q_EMIT footer->linkActivated(QStringLiteral("quick-start"));
    EXPECT_EQ(opened, QStringList{"quick-start"});
}

} // namespace
} // namespace velmora
