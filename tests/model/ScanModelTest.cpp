/*
 * Tests how ScanModel parses host lists, orders addresses and runs a scan from start to end. Most
 * scan tests use a FakeScan: the test yields answers into its feed by hand, and deliver() turns
 * the event loop so that the model's task takes them and updates found() and its signals. The last
 * test scans loopback with the real network code.
 */
#include "ModelTestSupport.h"

#include "model/ScanModel.h"
#include "support/FakeCamera.h"
#include "support/FakeScan.h"

#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;

namespace {

DiscoveredCamera camera(const std::string& host, std::optional<std::string> model = "VB-H47") {
    return DiscoveredCamera{host, std::move(model)};
}

std::vector<std::string> hostsOf(const ScanModel& scan) {
    std::vector<std::string> hosts;
    for (const auto& found : scan.found())
        hosts.push_back(found.host);
    return hosts;
}

TEST(ScanModelHosts, AGivenListIsAskedAsItStandsAndTheDefaultAsksNobody) {
    struct Case {
        const char* text;
        std::vector<std::string> hosts;
    };
    // Commas, spaces, tabs and line breaks all separate, and runs of them leave no empty entries;
    // ports and bracketed IPv6 addresses stay whole. Blank text still counts as a given list, one
    // with no hosts, unlike machineNetworks(), where no list is given.
    const Case cases[] = {
        {" 127.0.0.2:8080, 127.0.0.3\t127.0.0.4,,", {"127.0.0.2:8080", "127.0.0.3", "127.0.0.4"}},
        {"127.0.0.1\n\r[::1]:80", {"127.0.0.1", "[::1]:80"}},
        {"", {}},
        {" ,\t", {}},
    };
    for (const Case& c : cases) {
        const ScanModel::Hosts hosts = ScanModel::Hosts::parse(c.text);
        ASSERT_TRUE(hosts.given.has_value()) << c.text;
        EXPECT_EQ(hosts.resolve(), c.hosts) << c.text;
    }
    EXPECT_EQ(ScanModel::Hosts().resolve(), std::vector<std::string>{});
    EXPECT_FALSE(ScanModel::Hosts::machineNetworks().given.has_value());
}

TEST(ScanModelOrder, NaturalAddressOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Runs of digits compare as numbers: 9 comes before 10, although "10" sorts before "9" as
    // text, and 09 counts as 9. An address that is the start of another comes first, and equal
    // ones are not less, as sorting requires.
    const Case cases[] = {
        {"192.168.1.9", "192.168.1.10", true},     {"192.168.1.10", "192.168.1.9", false},
        {"10.0.0.2", "10.0.0.10", true},           {"10.0.0.10", "10.0.0.10", false},
        {"127.0.0.1:443", "127.0.0.1:8080", true}, {"10.0.0.9", "10.0.1.1", true},
        {"10.0.0.09", "10.0.0.10", true},          {"10.0.0.1", "10.0.0.1:80", true},
        {"camera-2", "camera-10", true},           {"b", "a1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanModel::naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

class ScanModelTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    // Lets the scan's task take what the feed delivered.
    static void deliver() {
        // Several passes, since handling one event can post the next. The count is fixed because
        // some tests check that nothing happens and have no condition to wait for.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Outlives the models, which are locals of the test bodies and so are destroyed before the
    // fixture's members.
    FakeScan fake;
};

TEST_F(ScanModelTest, AsksTheGivenHostsAndListsAnswersInNaturalOrder) {
    ScanModel scan(ScanModel::Hosts::parse("10.0.0.1, 10.0.0.2"), fake.scan());
    QSignalSpy found(&scan, &ScanModel::foundChanged);
    QSignalSpy scanning(&scan, &ScanModel::scanningChanged);
    EXPECT_FALSE(scan.scanning());

    scan.start();
    // The scan has begun by the time start() returns; the loop need not turn first.
    ASSERT_EQ(fake.scans(), 1);
    EXPECT_EQ(fake.state().hostsScanned[0], (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_DOUBLE_EQ(fake.state().timeouts[0], ScanModel::probeTimeout);
    EXPECT_TRUE(scan.scanning());
    EXPECT_EQ(scanning.count(), 1);

    fake.feed().yield(camera("10.0.0.10"));
    fake.feed().yield(camera("10.0.0.2", std::nullopt));
    fake.feed().yield(camera("10.0.0.9", "VB-M50"));
    deliver();
    // The answers came as .10, .2, .9 and are listed by address, with one foundChanged for each.
    EXPECT_EQ(hostsOf(scan), (std::vector<std::string>{"10.0.0.2", "10.0.0.9", "10.0.0.10"}));
    EXPECT_EQ(scan.found()[0].model, std::nullopt);
    EXPECT_EQ(found.count(), 3);

    fake.feed().finish();
    deliver();
    EXPECT_FALSE(scan.scanning());
    // The second signal marks the end of the scan; the answers stay listed.
    EXPECT_EQ(scanning.count(), 2);
    EXPECT_EQ(scan.found().size(), 3u);
}

// Starting again replaces the scan under way; stopping and going away end the scan, and late
// answers of a scan that was replaced or stopped count for nothing.
TEST_F(ScanModelTest, AReplacedOrStoppedScanIsEndedAndItsLateAnswersIgnored) {
    auto scan = std::make_unique<ScanModel>(ScanModel::Hosts::parse("10.0.0.1"), fake.scan());
    scan->start();
    fake.feed().yield(camera("10.0.0.3"));
    deliver();
    ASSERT_EQ(hostsOf(*scan), std::vector<std::string>{"10.0.0.3"});

    // Starting again clears the earlier answers at once and ends the first feed.
    scan->start();
    deliver();
    ASSERT_EQ(fake.scans(), 2);
    EXPECT_TRUE(scan->found().empty());
    EXPECT_TRUE(fake.state().feeds[0].isTerminated());
    // Keeps a handle on the first feed to send late events. Neither its answer nor its finish may
    // reach the model, or the second scan would seem to be over.
    auto replaced = fake.state().feeds[0];
    replaced.yield(camera("10.0.0.4"));
    replaced.finish();
    deliver();
    EXPECT_TRUE(scan->found().empty());
    EXPECT_TRUE(scan->scanning());

    fake.feed().yield(camera("10.0.0.5"));
    deliver();
    // Unlike a new start, stopping keeps the answers found so far.
    scan->stop();
    deliver();
    EXPECT_FALSE(scan->scanning());
    EXPECT_TRUE(fake.feed().isTerminated());
    EXPECT_EQ(hostsOf(*scan), std::vector<std::string>{"10.0.0.5"});

    scan->start();
    deliver();
    // Destroying the model in mid-scan must end its feed as well.
    scan.reset();
    deliver();
    EXPECT_TRUE(fake.feed().isTerminated());
}

// The real network scan, on a fake camera and a closed port on loopback only.
TEST_F(ScanModelTest, FindsACameraOnLoopback) {
    FakeCamera fakeCamera;
    fakeCamera.setHardware("VB-H47");
    ScanModel scan(ScanModel::Hosts::parse(fakeCamera.host() + ", 127.0.0.1:1"));
    scan.start();
    // The scan ends by itself once its hosts are dealt with; the closed port adds no entry, so one
    // camera is listed.
    ASSERT_TRUE(waitUntil([&] { return !scan.scanning(); }));
    ASSERT_EQ(scan.found().size(), 1u);
    EXPECT_EQ(scan.found()[0], camera(fakeCamera.host(), "VB-H47"));
}

} // namespace
