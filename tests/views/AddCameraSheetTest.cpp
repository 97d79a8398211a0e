/*
 * Drives the sheet that adds cameras the way a user would, through child widgets looked up by
 * object name, and checks the outcome in the widgets, in the application model and in the state of
 * the faked scan. Most tests share a fixture whose model already holds two cameras and whose sheet
 * listens to a fake feed. A test yields cameras to that feed, lets the event loop run, and then
 * reads the list, so a delivery has to come between a yield or finish and the expectations about
 * it. The last test does without the fixture and lets a real scan run on loopback.
 */
#include "views/AddCameraSheet.h"
#include "support/FakeCamera.h"
#include "support/FakeScan.h"
#include "support/FindChild.h"
#include "views/CameraFixture.h"
#include "views/ContentViewFixture.h"
#include "views/QtEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace velmora {
namespace {

// One answer of a scan. Passing std::nullopt stands for a camera that answered without telling its
// model, which the list shows as needing a login.
DiscoveredCamera camera(const std::string& host, std::optional<std::string> model = "VB-H47") {
    return DiscoveredCamera{host, std::move(model)};
}

// Joins the texts of a row's labels so that a whole row can be compared with one string. Empty and
// hidden labels are left out: a row showing model and host gives two parts, one marked as already
// added gives three.
QString rowText(QWidget* row) {
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if the row did, so the result doesn't
        // depend on the window being on screen.
        if (!label->text().isEmpty() && label->isVisibleTo(row))
            texts << label->text();
    }
    return texts.join(QStringLiteral(" | "));
}

// The sheet's parts, found by name.
QLineEdit* field(const QWidget* sheet, const char* name) {
    return test::namedChild<QLineEdit>(sheet, QString::fromLatin1(name));
}
QPushButton* button(const QWidget* sheet, const char* name) {
    return test::namedChild<QPushButton>(sheet, QString::fromLatin1(name));
}
QWidget* part(const QWidget* sheet, const char* name) {
    return test::namedChild<QWidget>(sheet, QString::fromLatin1(name));
}
// The line shown while the list is empty; null while cameras are listed.
QLabel* emptyLine(const QWidget* sheet) {
    // findChild gives null when no such label exists, and the tests rely on that to see that the
    // line is gone once a camera is listed.
    return sheet->findChild<QLabel*>(QStringLiteral("emptyLine"));
}
// The rows of found cameras, in list order.
std::vector<QWidget*> rows(const QWidget* sheet) {
    // All rows share one object name. Tests ask for them again after a change instead of keeping
    // the pointers, so they don't depend on a row surviving an update of the list.
    const QList<QWidget*> found = sheet->findChildren<QWidget*>(QStringLiteral("foundCamera"));
    return {found.begin(), found.end()};
}

// An application model with the demo camera and a network camera at 10.0.0.5, and a sheet on
// faked scan results over two addresses.
class AddCameraSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.model().addCamera(test::networkCamera("Stage right", "10.0.0.5"), std::nullopt);
        sheet = std::make_unique<AddCameraSheet>(app.model(), nullptr, fakeScanModel());
        sheet->show();
        test::processEvents();
    }
    // The sheet is destroyed here and not left to the destructor, so that events posted by its end
    // run while the model and the fake scan still exist.
    void TearDown() override {
        sheet.reset();
        test::processEvents();
    }

    // Lets the sheet's scan task take what the feed delivered.
    void deliver() {
        // Handling one event can post another, so several passes run. Five is a fixed number, not
        // a wait for a condition: a longer chain of events would need more.
        for (int i = 0; i < 5; ++i)
            test::processEvents();
    }
    std::vector<std::string> foundHosts() const {
        std::vector<std::string> hosts;
        for (const auto& found : sheet->found())
            hosts.push_back(found.host);
        return hosts;
    }

    // Makes a new model on each call, because one test opens a sheet for each of its cases; they
    // all scan through the same fake. The two hosts are only what the scan is asked for: the feed
    // may yield others, such as 10.0.0.10.
    ScanModel* fakeScanModel() const {
        return new ScanModel(ScanModel::Hosts::parse("10.0.0.1 10.0.0.2"), scan.scan());
    }

    // Members are destroyed in reverse order, so the sheet has to stay last: it works on the model
    // and the fake scan above it.
    test::AppFixture app;
    test::FakeScan scan;
    std::unique_ptr<AddCameraSheet> sheet;
};

TEST_F(AddCameraSheetTest, ListsCamerasInNaturalOrderAsTheyAnswer) {
    ASSERT_EQ(scan.scans(), 1);
    EXPECT_EQ(scan.state().hostsScanned[0], (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_DOUBLE_EQ(scan.state().timeouts[0], ScanModel::probeTimeout);
    EXPECT_TRUE(sheet->scanning());
    EXPECT_TRUE(part(sheet.get(), "spinner")->isVisible());
    EXPECT_FALSE(button(sheet.get(), "searchAgain")->isVisible());
    ASSERT_NE(emptyLine(sheet.get()), nullptr);
    EXPECT_EQ(emptyLine(sheet.get())->text(), QStringLiteral("Searching the network…"));

    // The first camera replaces the waiting line, but the spinner stays, since the feed is still
    // open.
    scan.feed().yield(camera("10.0.0.10"));
    deliver();
    ASSERT_EQ(rows(sheet.get()).size(), 1u);
    EXPECT_EQ(emptyLine(sheet.get()), nullptr);
    EXPECT_TRUE(part(sheet.get(), "spinner")->isVisible());

    scan.feed().yield(camera("10.0.0.2", std::nullopt));
    scan.feed().yield(camera("10.0.0.9", "VB-M50"));
    deliver();
    EXPECT_EQ(foundHosts(), (std::vector<std::string>{"10.0.0.2", "10.0.0.9", "10.0.0.10"}));
    ASSERT_EQ(rows(sheet.get()).size(), 3u);
    EXPECT_EQ(rowText(rows(sheet.get())[0]),
              QStringLiteral("Canon camera (login needed to read the model) | 10.0.0.2"));
    EXPECT_EQ(rowText(rows(sheet.get())[1]), QStringLiteral("VB-M50 | 10.0.0.9"));
    EXPECT_EQ(rowText(rows(sheet.get())[2]), QStringLiteral("VB-H47 | 10.0.0.10"));

    // The end of the feed ends the scan but keeps its results: the button replaces the spinner and
    // the three rows remain.
    scan.feed().finish();
    deliver();
    EXPECT_FALSE(sheet->scanning());
    EXPECT_FALSE(part(sheet.get(), "spinner")->isVisible());
    EXPECT_TRUE(button(sheet.get(), "searchAgain")->isVisible());
    EXPECT_EQ(rows(sheet.get()).size(), 3u);
}

// "Search Again" empties the list and scans anew; the scan it replaced, and the one running when
// the sheet closes, are stopped and their late answers count for nothing.
TEST_F(AddCameraSheetTest, SearchAgainAndClosingStopTheScan) {
    // A scan that ends without an answer leaves the list empty, so the line stays and only its
    // wording changes.
    scan.feed().finish();
    deliver();
    ASSERT_FALSE(sheet->scanning());
    ASSERT_NE(emptyLine(sheet.get()), nullptr);
    EXPECT_EQ(emptyLine(sheet.get())->text(),
              QStringLiteral("No Canon cameras were found on this computer's network."));

    // The new scan gets a feed of its own, and scan.feed() then means the latest one.
    button(sheet.get(), "searchAgain")->click();
    deliver();
    ASSERT_EQ(scan.scans(), 2);
    EXPECT_TRUE(sheet->scanning());
    EXPECT_EQ(emptyLine(sheet.get())->text(), QStringLiteral("Searching the network…"));
    scan.feed().yield(camera("10.0.0.3"));
    deliver();
    ASSERT_EQ(foundHosts(), std::vector<std::string>{"10.0.0.3"});

    sheet->startScan();
    deliver();
    ASSERT_EQ(scan.scans(), 3);
    EXPECT_TRUE(scan.state().feeds[1].isTerminated());
    scan.state().feeds[1].yield(camera("10.0.0.4"));
    scan.state().feeds[1].finish();
    deliver();
    EXPECT_TRUE(sheet->found().empty());
    EXPECT_TRUE(sheet->scanning());

    button(sheet.get(), "cancel")->click();
    deliver();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(scan.feed().isTerminated());
    EXPECT_EQ(app.model().cameras().size(), 2u);
}

TEST_F(AddCameraSheetTest, PickingFillsTheFormAndMarksTheRow) {
    // The answers sort as 5, 7 and 8, so found[i] and rows()[i] are the same camera throughout the
    // test.
    scan.feed().yield(camera("10.0.0.5"));
    scan.feed().yield(camera("10.0.0.7", std::nullopt));
    scan.feed().yield(camera("10.0.0.8", "VB-S30D"));
    deliver();
    ASSERT_EQ(rows(sheet.get()).size(), 3u);
    const auto& found = sheet->found();

    // An address already configured says so, and keeps saying so when picked.
    EXPECT_EQ(sheet->accessory(found[0]), AddCameraSheet::Accessory::alreadyAdded);
    EXPECT_EQ(rowText(rows(sheet.get())[0]), QStringLiteral("VB-H47 | 10.0.0.5 | Already added"));
    // Clicked near a corner here and in the centre further down, so picking can't depend on
    // hitting one spot.
    QTest::mouseClick(rows(sheet.get())[0], Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(field(sheet.get(), "address")->text(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(field(sheet.get(), "cameraName")->text(), QStringLiteral("VB-H47"));
    EXPECT_EQ(sheet->accessory(found[0]), AddCameraSheet::Accessory::alreadyAdded);

    // A camera without a model fills the empty name with its address; a typed name stays.
    field(sheet.get(), "cameraName")->clear();
    sheet->pick(found[1]);
    EXPECT_EQ(field(sheet.get(), "cameraName")->text(), QStringLiteral("Camera 10.0.0.7"));
    EXPECT_EQ(field(sheet.get(), "address")->text(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(sheet->accessory(found[1]), AddCameraSheet::Accessory::checkmark);
    EXPECT_EQ(sheet->accessory(found[2]), AddCameraSheet::Accessory::none);

    // With a name already in the field, the next pick changes just the address. The check mark
    // follows the address from found[1] to found[2].
    field(sheet.get(), "cameraName")->setText(QStringLiteral("Balcony"));
    QTest::mouseClick(rows(sheet.get())[2], Qt::LeftButton, {}, rows(sheet.get())[2]->rect().center());
    EXPECT_EQ(field(sheet.get(), "cameraName")->text(), QStringLiteral("Balcony"));
    EXPECT_EQ(field(sheet.get(), "address")->text(), QStringLiteral("10.0.0.8"));
    EXPECT_EQ(sheet->accessory(found[1]), AddCameraSheet::Accessory::none);
    EXPECT_EQ(sheet->accessory(found[2]), AddCameraSheet::Accessory::checkmark);

    // The check mark needs the address exactly as listed.
    field(sheet.get(), "address")->setText(QStringLiteral(" 10.0.0.8"));
    // One leading space is enough to lose the mark, although adding would trim it.
    EXPECT_EQ(sheet->accessory(found[2]), AddCameraSheet::Accessory::none);
}

TEST_F(AddCameraSheetTest, AddIsDisabledForABlankAddress) {
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        field(sheet.get(), "address")->setText(blank);
        EXPECT_FALSE(button(sheet.get(), "add")->isEnabled()) << blank.toStdString();
        // Return is tried besides the button's state, because it must not add a camera by a way
        // round the disabled button.
        QTest::keyClick(field(sheet.get(), "address"), Qt::Key_Return);
        EXPECT_TRUE(sheet->isVisible());
    }
    EXPECT_EQ(app.model().cameras().size(), 2u);
    EXPECT_EQ(button(sheet.get(), "add")->text(), QStringLiteral("Add"));
    EXPECT_TRUE(button(sheet.get(), "add")->isDefault());
    EXPECT_EQ(field(sheet.get(), "cameraName")->placeholderText(), QStringLiteral("Stage left"));
    EXPECT_EQ(field(sheet.get(), "address")->placeholderText(), QStringLiteral("192.168.1.50"));
    EXPECT_EQ(field(sheet.get(), "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->size(), QSize(520, 540));
}

// Return adds a network camera from the form: the address trimmed of spaces and tabs, the name as
// typed or else that address, the password into the keyring and never into the record.
TEST_F(AddCameraSheetTest, AddMakesANetworkCamera) {
    struct Case {
        QString name, address;
        std::string expectedName, expectedHost;
    };
    // The first name is empty, so the trimmed address takes its place. Three spaces are not empty
    // and are kept as the name. " Stage right" differs by its space from the camera made in SetUp
    // and stays as it is, whereas "Stage right" is taken and becomes "Stage right 2".
    const Case cases[] = {
        {QString(), QStringLiteral("  10.0.0.8 \t"), "10.0.0.8", "10.0.0.8"},
        {QStringLiteral("   "), QStringLiteral("10.0.0.9"), "   ", "10.0.0.9"},
        {QStringLiteral(" Stage right"), QStringLiteral("cam.local"), " Stage right", "cam.local"},
        {QStringLiteral("Stage right"), QStringLiteral("10.0.0.6"), "Stage right 2", "10.0.0.6"},
    };
    for (const Case& c : cases) {
        // Hides the fixture's sheet of the same name. Adding closes a sheet, so each case needs a
        // new one.
        auto sheet = std::make_unique<AddCameraSheet>(app.model(), nullptr, fakeScanModel());
        sheet->show();
        test::processEvents();
        field(sheet.get(), "cameraName")->setText(c.name);
        field(sheet.get(), "address")->setText(c.address);
        // The spaces are deliberate: unlike the address, the user name and the password are kept
        // exactly as typed.
        field(sheet.get(), "userName")->setText(QStringLiteral(" admin "));
        field(sheet.get(), "password")->setText(QStringLiteral("s3cret "));
        QTest::keyClick(field(sheet.get(), "address"), Qt::Key_Return);
        EXPECT_FALSE(sheet->isVisible());

        const auto added = app.model().cameras().back();
        const CameraConfig& config = added->config();
        EXPECT_EQ(config.name, c.expectedName);
        EXPECT_EQ(config.host, c.expectedHost);
        EXPECT_EQ(config.kind, CameraConfig::Kind::canon);
        EXPECT_EQ(config.username, " admin ");
        EXPECT_FALSE(config.password.has_value());
        EXPECT_EQ(config.videoStream, 0);
        EXPECT_EQ(config.settings, TrackingSettings());
        EXPECT_TRUE(config.zones.empty());
        EXPECT_EQ(app.password(added->id()), "s3cret ");
        EXPECT_EQ(app.model().selection(), std::optional<UUID>(added->id()));
    }
    // Two cameras from the start and one for each of the four cases.
    EXPECT_EQ(app.model().cameras().size(), 6u);
}

TEST_F(AddCameraSheetTest, AddSimulatedCameraAddsAnotherDemo) {
    EXPECT_EQ(button(sheet.get(), "addSimulated")->text(), QStringLiteral("Add Simulated Camera"));
    // Works with the form left empty. The demo name is taken by the camera already in the model,
    // so the new one gets the number 2, and it brings one zone where a network camera starts with
    // none.
    button(sheet.get(), "addSimulated")->click();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(app.model().cameras().size(), 3u);
    const CameraConfig& config = app.model().cameras().back()->config();
    EXPECT_EQ(config.name, "Demo (simulated) 2");
    EXPECT_EQ(config.kind, CameraConfig::Kind::simulator);
    EXPECT_EQ(config.zones.size(), 1u);
    EXPECT_EQ(app.model().selection(), std::optional<UUID>(app.model().cameras().back()->id()));
}

TEST_F(AddCameraSheetTest, EscapeClosesWithoutAdding) {
    // A usable address is filled in, so that an Escape that added by mistake would show as a third
    // camera.
    field(sheet.get(), "address")->setText(QStringLiteral("10.0.0.8"));
    QTest::keyClick(field(sheet.get(), "address"), Qt::Key_Escape);
    deliver();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(app.model().cameras().size(), 2u);
    EXPECT_TRUE(scan.feed().isTerminated());
}

// The scan the sheet makes itself asks the addresses the application was started with: here a
// fake camera and a closed port on loopback only.
TEST(AddCameraSheetScanTest, ScansTheApplicationsHostList) {
    test::FakeCamera fake;
    fake.setHardware("VB-H47");
    test::AppFixture app(AppConfig(), ScanModel::Hosts::parse(fake.host() + ", 127.0.0.1:1"));
    AddCameraSheet sheet(app.model());
    sheet.show();
    // Real probes take real time, so this waits for the scan to end, up to 30 seconds, instead of
    // running a fixed number of event passes. The closed port must not keep the scan from ending,
    // nor appear in the list.
    EXPECT_TRUE(test::waitUntil([&] { return !sheet.scanning(); }, std::chrono::seconds(30)));
    ASSERT_EQ(sheet.found().size(), 1u);
    EXPECT_EQ(sheet.found()[0].host, fake.host());
    EXPECT_EQ(sheet.found()[0].model, std::optional<std::string>("VB-H47"));
    ASSERT_EQ(rows(&sheet).size(), 1u);
    sheet.pick(sheet.found()[0]);
    EXPECT_EQ(field(&sheet, "cameraName")->text(), QStringLiteral("VB-H47"));
}

} // namespace
} // namespace velmora
