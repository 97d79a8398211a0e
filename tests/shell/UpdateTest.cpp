/*
 * Checks the update check from the bottom up: comparing versions, reading a feed, then whole
 * checks against an HTTP server on the local machine. The controller takes the feed address and
 * the time of the last check from QSettings, so a test stores them before the check that should
 * see them, and the fixture clears both keys first. Results come back through a driver callback
 * that files each one in shown, with a flag telling a user's check from the one at launch. They
 * arrive through the event loop, so tests wait for them instead of reading them straight after the
 * call.
 */
#include "shell/LoopbackHTTPServer.h"
#include "shell/ShellEnvironment.h"
#include "shell/UpdateController.h"
#include "shell/UpdateFeed.h"
#include "shell/UpdateModel.h"

#include <QDateTime>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velmora {
namespace {

using Outcome = UpdateCheckResult::Outcome;
using test::LoopbackHTTPServer;

TEST(UpdateFeed, ComparesVersionsAsReleaseNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Parts compare as numbers, so 1.10 beats 1.9 and 1.01 equals 1.1. An extra number raises a
    // version (1.0.1 over 1.0), while a letter suffix lowers it (1.0b1 under 1.0). The last pair
    // is too big for 64-bit integers, so the comparison must not depend on converting a part to
    // one.
    const Case cases[] = {
        {"1.0", "1.0", 0},      {"0.1.0", "0.1.0", 0},
        {"1.0.1", "1.0", 1},    {"1.10", "1.9", 1},
        {"2", "1.99", 1},       {"1.0b1", "1.0", -1},
        {"1.0b2", "1.0b1", 1},  {"1.0", "1.0a", 1},
        {"1.01", "1.1", 0},     {"v2.0", "v1.5", 1},
        {"1.0-rc1", "1.0", -1}, {"123456789012345678901234567890", "99999999999999999999", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order);
        // Swapping the two sides must flip the sign, which catches rules that were handled for one
        // side only.
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order);
    }
}

// Declares the up prefix that the items use. With no items it still gives a well-formed feed,
// which the rejection test relies on.
QByteArray feed(const QByteArray& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:up=\"http://example.invalid/update-feed\">\n"
           "<channel><title>Velmora</title>\n" +
           items + "</channel></rss>\n";
}

TEST(UpdateFeed, PicksTheNewestReleaseAndItsPage) {
    struct Case {
        const char* name;
        QByteArray feed;
        const char* version;
        const char* display;
        const char* link;
    };
    // The first case lists 1.1, 1.10 and 1.9, so neither the first item nor a text sort settles
    // it, and name and page must come from the winning item. The later cases cover the fallbacks:
    // version and page from the enclosure, the version doubling as display name, and the release
    // notes as page.
    const Case cases[] = {
        {"highest version wins, not the first item",
         feed(
             "<item><title>Old</title><up:version>1.1</up:version><link>https://a.invalid/1.1</link></item>"
             "<item><up:version>1.10</up:version><up:shortVersionString>1.10 (spring)</up:shortVersionString>"
             "<link>https://a.invalid/1.10</link></item>"
             "<item><up:version>1.9</up:version></item>"),
         "1.10", "1.10 (spring)", "https://a.invalid/1.10"},
        {"version and page from the enclosure",
         feed("<item><enclosure url=\"https://a.invalid/v2.tar.gz\" up:version=\"2.0\" "
              "up:shortVersionString=\"2\" length=\"1\" type=\"application/octet-stream\"/></item>"),
         "2.0", "2", "https://a.invalid/v2.tar.gz"},
        {"release notes when there is no link",
         feed("<item><up:version>3</up:version><up:releaseNotesLink>http://a.invalid/notes</"
              "up:releaseNotesLink>"
              "</item>"),
         "3", "3", "http://a.invalid/notes"},
        {"a page that is not on the web is never offered",
         feed("<item><up:version>4</up:version><link>javascript:alert(1)</link>"
              "<enclosure url=\"file:///etc/passwd\"/></item>"),
         "4", "4", ""},
        {"items without a version are passed over",
         feed("<item><title>News</title></item><item><up:version>0.9</up:version></item>"), "0.9", "0.9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateRelease release = newestRelease(c.feed);
        EXPECT_EQ(release.version, QString::fromUtf8(c.version));
        EXPECT_EQ(release.displayVersion, QString::fromUtf8(c.display));
        // An empty QUrl turns into an empty string, so "" in the table means that no page is
        // offered.
        EXPECT_EQ(release.link.toString(), QString::fromUtf8(c.link));
    }
}

TEST(UpdateFeed, RejectsWhatIsNotAFeedOfReleases) {
    struct Case {
        QByteArray feed;
        const char* message;
    };
    // The rows separate three failures: well-formed XML that is not RSS, XML that breaks off, and
    // a proper feed in which no item has a version.
    const Case cases[] = {
        {"<html><body>Moved</body></html>", "The update feed is not an RSS feed."},
        {"", "The update feed could not be read: Premature end of document."},
        {"<rss><channel><item><up:version>1</up:version>", "The update feed could not be read"},
        {feed("<item><title>No version</title></item>"), "The update feed lists no version."},
        {feed(""), "The update feed lists no version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed.toStdString());
        try {
            newestRelease(c.feed);
            // Reached only if nothing was thrown. Without it a feed that is wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const UpdateFeedError& error) {
            // Matching just the start lets the cut-off feed leave out the parser's own wording,
            // which follows the fixed part.
            EXPECT_TRUE(error.message().startsWith(QString::fromUtf8(c.message))) << error.what();
        }
    }
}

class UpdateCheckTest : public ::testing::Test {
protected:
    // Settings outlast a single test, so a feed address or check time left by an earlier one would
    // change what the controller does.
    void SetUp() override {
        QSettings settings;
        settings.remove(QString::fromLatin1(UpdateController::feedURLKey));
        settings.remove(QString::fromLatin1(UpdateController::lastCheckKey));
    }
    void setFeed(const QString& url) {
        // A temporary QSettings is enough, since instances for the same store within one process
        // see each other's changes at once.
        QSettings().setValue(QString::fromLatin1(UpdateController::feedURLKey), url);
    }
    // The callback captures the fixture, so a controller that holds it must not outlive the test.
    // Controllers here are locals of the test bodies.
    UpdateController::UserDriver driver() {
        return [this](const UpdateCheckResult& result, bool user) { shown.push_back({result, user}); };
    }
    // Runs one user-started check and returns what was shown.
    UpdateCheckResult checkOnce(UpdateController& controller) {
        // Results of an earlier check would end the wait below at once, so they are dropped before
        // the new check starts.
        shown.clear();
        controller.checkForUpdates();
        // The ASSERT macros need a function that returns void, so this one uses EXPECT and guards
        // against an empty list itself. After a timeout it returns a default result.
        EXPECT_TRUE(test::waitUntil([&] { return !shown.empty(); }));
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown.empty() || shown.front().second);
        return shown.empty() ? UpdateCheckResult{} : shown.front().first;
    }

    // The flag is true for a check the user started and false for the one at launch.
    std::vector<std::pair<UpdateCheckResult, bool>> shown;
};

// Version 1.2 is newer than both 1.0 and 1.1, the versions the controllers below are given as
// their own.
const QByteArray newerFeed =
    feed("<item><up:version>1.2</up:version><link>https://a.invalid/1.2</link></item>");

TEST_F(UpdateCheckTest, TellsWhetherTheFeedHasANewerVersion) {
    struct Case {
        const char* name;
        LoopbackHTTPServer::Answer answer;
        Outcome outcome;
        const char* message;
    };
    // Each answer is a status, a body and extra header lines. The running version is 1.1, so 1.2
    // is an update while 1.1 and 1.0.9 both count as up to date. The oversized body is valid HTTP
    // and fails on its length alone, 4096 bytes over the limit.
    const Case cases[] = {
        {"newer", {200, newerFeed, {}}, Outcome::updateAvailable, "Velmora 1.2 is available. You have 1.1."},
        {"same",
         {200, feed("<item><up:version>1.1</up:version></item>"), {}},
         Outcome::upToDate,
         "You’re up to date: Velmora 1.1 is the newest version."},
        {"older",
         {200, feed("<item><up:version>1.0.9</up:version></item>"), {}},
         Outcome::upToDate,
         "You’re up to date: Velmora 1.1 is the newest version."},
        {"missing",
         {404, "not here", {}},
         Outcome::failed,
         "Velmora could not check for updates. The update feed answered with HTTP status 404."},
        {"not a feed",
         {200, "<<<", {}},
         Outcome::failed,
         "Velmora could not check for updates. The update feed could not be read"},
        {"too large",
         {200, QByteArray(UpdateController::maximumFeedBytes + 4096, ' '), {}},
         Outcome::failed,
         "Velmora could not check for updates. The update feed is larger than 2 MB."},
        {"sent to a local file",
         {302, {}, "Location: file:///etc/passwd\r\n"},
         Outcome::failed,
         "Velmora could not check for updates. The update feed sent it on to an address it may not follow."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server([&](const QString&) { return c.answer; });
        setFeed(server.url(QStringLiteral("/appcast.xml")));
        // Passing false turns the launch check off, so the single request expected below is the
        // one checkOnce starts.
        UpdateController controller(false, driver(), QStringLiteral("1.1"));
        const UpdateCheckResult result = checkOnce(controller);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(result.message.startsWith(QString::fromUtf8(c.message))) << result.message.toStdString();
        // Exactly one request per case also shows that a failed check is not retried.
        EXPECT_EQ(server.targets(), QList<QString>{QStringLiteral("/appcast.xml")});
        if (c.outcome == Outcome::updateAvailable) {
            EXPECT_EQ(result.release.link, QUrl(QStringLiteral("https://a.invalid/1.2")));
        }
    }
}

TEST_F(UpdateCheckTest, FollowsARedirectOnTheWeb) {
    // The handler has to name its own server's address, which exists only once the server is
    // built. The pointer is filled in before the first request can arrive.
    LoopbackHTTPServer* self = nullptr;
    LoopbackHTTPServer server([&](const QString& target) -> LoopbackHTTPServer::Answer {
        if (target == QLatin1String("/old"))
            return {301, {}, "Location: " + self->url(QStringLiteral("/new")).toUtf8() + "\r\n"};
        return {200, newerFeed, {}};
    });
    self = &server;
    setFeed(server.url(QStringLiteral("/old")));
    UpdateController controller(false, driver(), QStringLiteral("1.0"));
    EXPECT_EQ(checkOnce(controller).outcome, Outcome::updateAvailable);
    // Two entries in this order show that the old address was asked first and the redirect was
    // then followed.
    EXPECT_EQ(server.targets(), (QList<QString>{QStringLiteral("/old"), QStringLiteral("/new")}));
}

TEST_F(UpdateCheckTest, WithoutAUsableFeedTheUserIsToldAndTheLaunchCheckStaysQuiet) {
    // The launch check is on, but SetUp removed the feed address, so it has nothing to ask and
    // must end without calling the driver.
    UpdateController controller(true, driver(), QStringLiteral("1.0"));
    // Silence cannot be waited for, so two rounds of events give a queued launch check the chance
    // to run.
    test::processEvents();
    test::processEvents();
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(controller.isChecking());

    const UpdateCheckResult none = checkOnce(controller);
    // A feed that was not set up has its own outcome, distinct from the failed one that an
    // unusable address gives below.
    EXPECT_EQ(none.outcome, Outcome::noFeed);
    EXPECT_EQ(none.message, QStringLiteral("No update feed is set up, so Velmora cannot check for updates."));

    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/feed.xml", "not an address"}) {
        SCOPED_TRACE(address);
        // The controller already exists when the address changes, so it has to read the setting
        // anew for each check.
        setFeed(QString::fromLatin1(address));
        const UpdateCheckResult refused = checkOnce(controller);
        EXPECT_EQ(refused.outcome, Outcome::failed);
        EXPECT_EQ(refused.message,
                  QStringLiteral("Velmora could not check for updates. The update feed address "
                                 "must be an http:// or https:// address."));
    }
}

TEST_F(UpdateCheckTest, ChecksAtLaunchAtMostOnceADay) {
    // One server answers for all cases and its request list keeps growing, so each case compares
    // with the count taken before it.
    LoopbackHTTPServer server([](const QString&) { return LoopbackHTTPServer::Answer{200, newerFeed, {}}; });
    setFeed(server.url(QStringLiteral("/feed")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        std::optional<QDateTime> lastCheck;
        bool checks;
    };
    // The third case goes 60 seconds past the interval to stay clear of the boundary. A last check
    // in the future counts as due, so a clock that was once set ahead does not hold up checks
    // until that date.
    const Case cases[] = {
        {"never checked", std::nullopt, true},
        {"an hour ago", now.addSecs(-3600), false},
        {"a day ago", now.addSecs(-UpdateController::checkIntervalSeconds - 60), true},
        {"in the future", now.addDays(3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        // A case that runs a check leaves its own time in the settings, so each case writes or
        // removes the key before the model is built.
        if (c.lastCheck)
            settings.setValue(QString::fromLatin1(UpdateController::lastCheckKey),
                              c.lastCheck->toString(Qt::ISODate));
        else
            settings.remove(QString::fromLatin1(UpdateController::lastCheckKey));
        shown.clear();
        const auto before = server.targets().size();
        UpdateModel model(driver(), QStringLiteral("1.0"));
        UpdateController& controller = model.controller();
        // The model hands out one and the same controller on repeated calls.
        EXPECT_EQ(&controller, &model.controller());
        if (c.checks) {
            ASSERT_TRUE(test::waitUntil([&] { return !shown.empty(); }));
            EXPECT_EQ(shown.front().first.outcome, Outcome::updateAvailable);
            EXPECT_FALSE(shown.front().second);
            EXPECT_EQ(server.targets().size(), before + 1);
            const QDateTime recorded = QDateTime::fromString(
                QSettings().value(QString::fromLatin1(UpdateController::lastCheckKey)).toString(),
                Qt::ISODate);
            // The time is stored as ISO text in whole seconds and the check itself takes a while,
            // so closeness is tested, not equality.
            EXPECT_LE(std::abs(recorded.secsTo(QDateTime::currentDateTimeUtc())), 60);
        } else {
            test::processEvents();
            test::processEvents();
            // The feed does offer a newer version, so an empty list and an unchanged request count
            // mean that the check was skipped, not that it found nothing.
            EXPECT_FALSE(controller.isChecking());
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(server.targets().size(), before);
        }
    }
}

TEST_F(UpdateCheckTest, AUserCheckDuringTheLaunchCheckShowsItsResult) {
    LoopbackHTTPServer server([](const QString&) { return LoopbackHTTPServer::Answer{200, newerFeed, {}}; });
    setFeed(server.url(QStringLiteral("/feed")));
    UpdateController controller(true, driver(), QStringLiteral("1.0"));
    // The user's check has to arrive while the launch check is still running, so this waits for
    // that state first.
    ASSERT_TRUE(test::waitUntil([&] { return controller.isChecking(); }));
    controller.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&] { return !shown.empty(); }));
    // One more round of events gives a second result, if there were one, the chance to appear
    // before the count is checked.
    test::processEvents();
    ASSERT_EQ(shown.size(), 1u);
    // The launch check alone would report false. The user's request turns the running check into
    // one whose result counts as asked for.
    EXPECT_TRUE(shown.front().second);
    // A single request shows that the second call joined the running check instead of starting
    // another.
    EXPECT_EQ(server.targets().size(), 1);
}

} // namespace
} // namespace velmora
