/*
 * Drives a CameraModel through its public calls and checks what reaches the camera, the keyring,
 * the settings record and the signals. Most tests use a fake network camera: pushed states and
 * pictures go in, the session turns them into snapshots, and the model mirrors those later on the
 * main thread, which is why results are awaited with waitUntil rather than read at once. Commands
 * come out as text in the fake's call list. The fakes are numbered in the order they were made,
 * starting with the one that a network model makes on creation. Shot sizes, shot framing and the
 * measuring of a person's height are tested as plain functions without a session.
 */
#include "ModelTestSupport.h"

#include "model/CameraModel.h"
#include "model/SubjectMeasure.h"
#include "tracking/HostTime.h"

#include <QSignalSpy>

#include <charconv>

using namespace velmora;
using namespace velmora::test;

namespace {

class CameraModelTest : public ::testing::Test {
protected:
    TestServices services;
    std::vector<std::shared_ptr<CameraModel>> models;

    void SetUp() override { ensureApplication(); }
    // Retiring happens here, while the fake services still exist, because the fixture's members
    // are destroyed only after TearDown.
    void TearDown() override {
        for (auto& model : models)
            runOnMain([model] { return model->retire(); });
    }

    // Remembers the model at once, so it is retired even when a failed assertion ends the test
    // early.
    std::shared_ptr<CameraModel> make(CameraConfig config) {
        auto model = CameraModel::create(std::move(config), services.services);
        models.push_back(model);
        return model;
    }
    std::shared_ptr<CameraModel> simulated() {
        CameraConfig config;
        config.id = UUID::random();
        config.name = "Sim";
        config.kind = CameraConfig::Kind::simulator;
        return make(config);
    }
    // A failed ASSERT leaves only this helper; the calling test carries on and reports its own
    // failures.
    void connect(CameraModel& model) {
        model.connect();
        ASSERT_TRUE(waitUntil([&] { return model.connection() == ConnectionStatus::connected; }));
    }
    // The numbers of the zoom commands a fake camera received.
    static std::vector<double> zooms(const FakeTransport& camera) {
        std::vector<double> values;
        for (const auto& call : camera.calls()) {
            // Only calls that begin with the prefix count. It is eight characters long, so
            // "setHFOV 20" is parsed from offset 8 and gives 20. from_chars ignores the locale, so
            // a decimal point is read the same everywhere.
            if (call.rfind("setHFOV ", 0) != 0)
                continue;
            double value = 0;
            std::from_chars(call.data() + 8, call.data() + call.size(), value);
            values.push_back(value);
        }
        return values;
    }
};

// A person in a snapshot: its box centred at x, its reaches in degrees, last seen `age` seconds ago.
TrackedPerson person(int id, double x, double top, double bottom, std::optional<double> foot,
                     double age = 0) {
    TrackedPerson p;
    p.id = id;
    // The box is 0.1 wide, so its left edge lies 0.05 before the centre: x = 0.5 gives 0.45 to
    // 0.55.
    p.rect = Rect{x - 0.05, 0.2, 0.1, 0.5};
    p.topReach = top;
    p.bottomReach = bottom;
    p.footReach = foot;
    p.lastSeen = hostTime() - age;
    return p;
}

// The selected id need not belong to anyone in the list; that is how a selection that has left the
// picture is made.
CameraSnapshot withPeople(std::vector<TrackedPerson> people, std::optional<int> selected = std::nullopt) {
    CameraSnapshot snapshot;
    snapshot.people = std::move(people);
    snapshot.selectedID = selected;
    return snapshot;
}

TEST(ShotSizeTest, RawValuesIdentifySizesExactly) {
    for (ShotSize size : allShotSizes)
        EXPECT_EQ(shotSizeFromRawValue(rawValue(size)), size);
    EXPECT_STREQ(rawValue(ShotSize::cowboy), "cowboy");
    // Matching is exact: other capitals, an empty text, an unknown word and a leading space all
    // give nothing.
    for (const char* other : {"Close", "FULL", "", "wide", " medium"})
        EXPECT_FALSE(shotSizeFromRawValue(other).has_value()) << other;
    EXPECT_EQ(framingFactor(ShotSize::close), 0.26);
    EXPECT_EQ(framingFactor(ShotSize::full), 1.1);
}

TEST_F(CameraModelTest, PasswordOfTheRecordGoesToTheKeyringOrIsReadFromIt) {
    // The fields up to keyringRefuses set the scene and the rest are the outcome. keyringRefuses
    // is also an expectation: a password problem is reported exactly when the write was refused.
    // keptForFile holds a value only in that case, since the settings file is then the one place
    // left to store the password.
    struct Case {
        const char* what;
        CameraConfig::Kind kind;
        std::optional<std::string> inRecord;
        std::optional<std::string> inKeyring;
        bool keyringRefuses;
        std::string inUse;
        std::optional<std::string> keyringAfter;
        bool migrated;
        std::optional<std::string> keptForFile;
        bool keyringRead;
    };
    const auto canon = CameraConfig::Kind::canon;
    const auto simulator = CameraConfig::Kind::simulator;
    const Case cases[] = {
        {"an older file's password moves into the keyring", canon, "secret", "old", false, "secret", "secret",
         true, std::nullopt, false},
        {"an empty password (as every export has) keeps the stored one", canon, "", "stored", false, "stored",
         "stored", false, std::nullopt, true},
        {"without a password the keyring is read", canon, std::nullopt, "stored", false, "stored", "stored",
         false, std::nullopt, true},
        {"nothing stored gives the empty password", canon, std::nullopt, std::nullopt, false, "",
         std::nullopt, false, std::nullopt, true},
        {"a simulated camera never reads the keyring", simulator, std::nullopt, "stored", false, "", "stored",
         false, std::nullopt, false},
        {"a refused write keeps the password for the settings file", canon, "secret", "old", true, "secret",
         "old", false, "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraConfig config = canonCamera("Cam");
        config.kind = c.kind;
        config.password = c.inRecord;
        // The keyring is shared by all rounds, so items and reads left by the previous one would
        // spoil the checks on what this round stored and looked up.
        services.keyring->items.clear();
        services.keyring->reads.clear();
        if (c.inKeyring)
            services.keyring->items[config.id] = *c.inKeyring;
        services.keyring->refuseWrites = c.keyringRefuses;
        // Models of earlier rounds stay until TearDown and their fakes stay listed, so only the
        // growth of the list says what this round made.
        const std::size_t madeBefore = services.made->size();

        auto model = make(config);
        EXPECT_EQ(model->password(), c.inUse);
        // The record handed out never carries the password, whichever way it came in; it is
        // available only through password().
        EXPECT_FALSE(model->config().password.has_value());
        // Looked up with find because operator[] would insert an empty item and hide that nothing
        // was stored.
        auto it = services.keyring->items.find(config.id);
        EXPECT_EQ(it == services.keyring->items.end() ? std::nullopt : std::optional<std::string>(it->second),
                  c.keyringAfter);
        EXPECT_EQ(model->migratedPassword(), c.migrated);
        EXPECT_EQ(model->passwordForSettingsFile(), c.keptForFile);
        EXPECT_EQ(model->passwordProblem().has_value(), c.keyringRefuses);
        // A password in the record is used without asking the keyring, so the rows with "secret"
        // expect no read, even where an older one is stored.
        EXPECT_EQ(!services.keyring->reads.empty(), c.keyringRead);
        if (c.kind == canon) {
            ASSERT_EQ(services.made->size(), madeBefore + 1);
            EXPECT_EQ(services.made->back().password, c.inUse)
                << "the camera client gets the password in use";
        } else {
            EXPECT_EQ(services.made->size(), madeBefore)
                << "a simulated camera reaches for no network camera";
        }
    }
}

TEST_F(CameraModelTest, SnapshotsTellDerivedObserversOnlyOfRealChanges) {
    auto model = make(canonCamera("Cam"));
    auto camera = services.transport(0);
    CameraInfo info;
    info.model = "Sim";
    camera->setInfo(info);
    connect(*model);
    // A push reports whether it was taken, and each is asserted: a lost one would otherwise show
    // only as a wait that runs out.
    ASSERT_TRUE(camera->pushState(PTZState{1, 2, 30, false, hostTime()}));
    ASSERT_TRUE(waitUntil([&] { return model->hasPosition(); }));
    EXPECT_EQ(model->connection(), ConnectionStatus::connected);
    EXPECT_EQ(model->info().model, "Sim");
    EXPECT_FALSE(model->error().has_value());
    // The first picture tells that the connection works: the status changes with it.
    DetectionFrame first;
    first.image = Image::make(16, 9);
    first.arrivalTime = hostTime();
    ASSERT_TRUE(camera->pushFrame(std::move(first)));
    // The spies are made only after this wait. Otherwise the status change caused by the first
    // picture would be counted as a needless signal.
    ASSERT_TRUE(waitUntil([&] { return model->statusText() == "Tracking off"; }));

    // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved into a
    // vector.
    std::vector<std::unique_ptr<QSignalSpy>> derived;
    for (auto signal :
         {&CameraModel::infoChanged, &CameraModel::isTrackingChanged, &CameraModel::connectionChanged,
          &CameraModel::gaveUpChanged, &CameraModel::hasPositionChanged, &CameraModel::statusTextChanged})
        derived.push_back(std::make_unique<QSignalSpy>(model.get(), signal));
    QSignalSpy snapshots(model.get(), &CameraModel::snapshotChanged);
    QSignalSpy errors(model.get(), &CameraModel::errorChanged);

    // Only the picture and the people differ from one snapshot to the next.
    for (int i = 0; i < 2; ++i) {
        DetectionFrame frame;
        frame.image = Image::make(16, 9);
        // The box moves from 0.4 to 0.45 between the rounds, so the people really do differ from
        // snapshot to snapshot.
        frame.detections = {Detection::fromBody(Rect{0.4 + 0.05 * i, 0.2, 0.1, 0.5}, 0.1)};
        frame.arrivalTime = hostTime();
        // Kept before the frame is moved away. Comparing the picture's pointer tells that this
        // very frame has reached the model, not the one before it.
        const ImageRef image = frame.image;
        ASSERT_TRUE(camera->pushFrame(std::move(frame)));
        ASSERT_TRUE(waitUntil([&] { return model->snapshot().image == image; }));
    }
    // A lower bound only, since the session may store snapshots for other reasons than these two
    // pictures.
    EXPECT_GE(snapshots.count(), 2) << "the snapshot tells on every store";
    for (const auto& spy : derived)
        EXPECT_EQ(spy->count(), 0);
    EXPECT_EQ(errors.count(), 0);

    camera->reportError("Something");
    ASSERT_TRUE(waitUntil([&] { return model->error() == std::optional<std::string>("Something"); }));
    EXPECT_EQ(errors.count(), 1);
    // The counts run on from the pictures above, so zero here also means that the error changed
    // none of the derived values.
    for (const auto& spy : derived)
        EXPECT_EQ(spy->count(), 0);
}

TEST_F(CameraModelTest, MeasuresTheFollowedPersonsHeight) {
    struct Case {
        const char* what;
        std::vector<CameraSnapshot> snapshots;
        std::optional<int> measured;
        std::optional<SubjectHeight> height;
    };
    // A height is the part above the aim point and the part below it, in degrees. Without feet, a
    // box from 1 down to -3.8 is 4.8 tall; as 48 % of the person that makes 10 in all, so 9 below.
    // For the stored height, the total goes from 10 to 10.4, which is ignored, or to 10.6, which
    // is taken over. In the row with another person, that person was last seen a second ago and
    // cannot be measured, so a height there could only be a leftover from the first person.
    const Case cases[] = {
        {"feet seen", {withPeople({person(1, 0.5, 1, -4, -9)})}, 1, SubjectHeight{1, 9}},
        {"feet estimated from the box as 48 % of the height",
         {withPeople({person(1, 0.5, 1, -3.8, std::nullopt)})},
         1,
         SubjectHeight{1, 9}},
        {"the selected person first",
         {withPeople({person(1, 0.5, 1, -4, -9), person(2, 0.9, 2, -4, -8)}, 2)},
         2,
         SubjectHeight{2, 8}},
        {"a selection that left the picture: the person nearest the middle",
         {withPeople({person(1, 0.2, 1, -4, -9), person(2, 0.55, 2, -4, -8)}, 7)},
         2,
         SubjectHeight{2, 8}},
        {"two people as near the middle: the earlier one",
         {withPeople({person(1, 0.4, 1, -4, -9), person(2, 0.6, 2, -4, -8)})},
         1,
         SubjectHeight{1, 9}},
        {"last seen 0.6 s ago is too old", {withPeople({person(1, 0.5, 1, -4, -9, 0.6)})}, 1, std::nullopt},
        {"a box top at or below the aim point", {withPeople({person(1, 0.5, 0, -4, -9)})}, 1, std::nullopt},
        {"a change of 4 % keeps the stored height",
         {withPeople({person(1, 0.5, 1, -4, -9)}), withPeople({person(1, 0.5, 1, -4, -9.4)})},
         1,
         SubjectHeight{1, 9}},
        {"a change of 6 % replaces it",
         {withPeople({person(1, 0.5, 1, -4, -9)}), withPeople({person(1, 0.5, 1, -4, -9.6)})},
         1,
         SubjectHeight{1, 9.6}},
        {"another person starts without a height",
         {withPeople({person(1, 0.5, 1, -4, -9)}), withPeople({person(2, 0.5, 2, -4, -8, 1)})},
         2,
         std::nullopt},
        {"nobody in the picture",
         {withPeople({person(1, 0.5, 1, -4, -9)}), withPeople({})},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SubjectMeasure measure;
        // Each result is the input of the next step, which is how a stored height or a change of
        // person carries over. Ages count from when the table was built, so the rows rely on the
        // loop running quickly.
        for (const auto& snapshot : c.snapshots)
            measure = measure.next(snapshot, hostTime());
        EXPECT_EQ(measure.subject, c.measured);
        // Has to end the test on a mismatch, because the heights are dereferenced below.
        ASSERT_EQ(measure.height.has_value(), c.height.has_value());
        if (c.height) {
            EXPECT_NEAR(measure.height->above, c.height->above, 1e-9);
            EXPECT_NEAR(measure.height->below, c.height->below, 1e-9);
        }
    }
}

TEST_F(CameraModelTest, RecordChangesReachTheSessionAndAskForASave) {
    auto model = make(canonCamera("Cam"));
    int saves = 0;
    // The callback stands for the request to save: it must come once for each real change of the
    // record and not at all for an equal one.
    model->setOnChange([&] { ++saves; });
    QSignalSpy changes(model.get(), &CameraModel::configChanged);

    model->setConfig(model->config());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(saves, 0);

    CameraConfig edited = model->config();
    edited.settings.pan.maxSpeed = 3.5;
    model->setConfig(edited);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(saves, 1);
    // The settings reach the session as a later task, so its diagnostics are asked again until the
    // new speed appears.
    EXPECT_TRUE(waitUntil([&] {
        auto diagnostics = runOnMain([model] { return model->diagnostics(); });
        return diagnostics.settings.pan.maxSpeed == 3.5;
    }));

    // A new address waits for a reconnect: the running session and its camera stay.
    edited = model->config();
    edited.host = "127.0.0.2";
    model->setConfig(edited);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(services.made->size(), 1u) << "no new camera before the reconnect";
}

// The first half runs without a connection and the second half repeats the commands with one.
// Setting a shot beforehand shows in each half whether a preset recall took effect, because only a
// successful recall clears it.
TEST_F(CameraModelTest, CommandsRespectTheConnection) {
    auto model = make(canonCamera("Cam"));
    auto camera = services.transport(0);
    QSignalSpy snapshots(model.get(), &CameraModel::snapshotChanged);

    runOnMain([model] { return model->setTracking(true); });
    EXPECT_EQ(snapshots.count(), 0) << "switching on while disconnected does nothing";
    runOnMain([model] { return model->setTracking(false); });
    EXPECT_GE(snapshots.count(), 1) << "switching off always asks the session and applies its snapshot";

    model->setShot(ShotSize::medium);
    // A refused recall returns false and must leave the shot alone, since the camera has not
    // moved.
    EXPECT_FALSE(runOnMain([model] { return model->recallPreset(3, 5); }));
    EXPECT_EQ(model->shot(), ShotSize::medium);
    model->setZoom(20);
    EXPECT_FALSE(model->shot().has_value()) << "a zoom change clears the shot even while disconnected";

    connect(*model);
    model->manualDrive(4, -1);
    EXPECT_TRUE(waitUntil([&] { return camera->count("drive") > 0; }));
    EXPECT_EQ(camera->calls().back(), "drive 4 -1");
    // Set again because the zoom change above cleared it; without a shot, the recall below would
    // have nothing to clear.
    model->setShot(ShotSize::full);
    EXPECT_TRUE(runOnMain([model] { return model->recallPreset(3, 5); }));
    EXPECT_FALSE(model->shot().has_value());
    EXPECT_EQ(camera->count("recallPreset"), 1);
    runOnMain([model] { return model->setTracking(true); });
    EXPECT_TRUE(model->isTracking());
}

TEST(ShotFramingTest, ZoomAndFramingFollowTheHeightAndTheSizeWithinTheLens) {
    struct Case {
        ShotSize size;
        SubjectHeight height;
        double hfov;
        std::optional<double> framingY; // nothing: not checked
    };
    // The first three rows are the same person, 1 degree above the aim point and 9 below. From
    // close through medium to full the view widens from 7.282 to 20.820 degrees while framingY
    // falls from 0.4391 to 0.1532. In the last two rows only the limited view is checked.
    const Case cases[] = {
        {ShotSize::medium, {1, 9}, 9.762, 0.3274},
        {ShotSize::close, {1, 9}, 7.282, 0.4391},
        {ShotSize::full, {1, 9}, 20.820, 0.1532},
        {ShotSize::close, {0.1, 0.3}, 2, std::nullopt}, // narrower than the lens: 2 degrees
        {ShotSize::full, {8, 32}, 75, std::nullopt},    // wider than the lens: 75 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.size));
        const ShotFraming framing = shotFraming(c.height, c.size);
        // The tolerances match the decimals given in the table: three for the view, four for the
        // framing.
        EXPECT_NEAR(framing.hfov, c.hfov, 2e-3);
        if (c.framingY) {
            EXPECT_NEAR(framing.framingY, *c.framingY, 1e-4);
        }
    }
}

TEST_F(CameraModelTest, ShotSizesFrameThePersonTheCameraSees) {
    CameraConfig config = canonCamera("Cam");
    config.settings.zoomEnabled = true;
    auto model = make(config);
    auto camera = services.transport(0);
    connect(*model);
    // The position is awaited before any picture is sent, because heights are in degrees while a
    // detection's box is in fractions of the picture.
    ASSERT_TRUE(camera->pushState(PTZState{0, 0, 40, false, hostTime()}));
    ASSERT_TRUE(waitUntil([&] { return model->hasPosition(); }));
    // One person in the middle of the picture.
    const double seen = hostTime();
    DetectionFrame frame;
    frame.detections = {Detection::fromBody(Rect{0.45, 0.2, 0.1, 0.6}, 0.1)};
    frame.arrivalTime = seen;
    ASSERT_TRUE(camera->pushFrame(std::move(frame)));
    ASSERT_TRUE(waitUntil([&] { return model->subjectHeight().has_value(); }));
    // Read once for both sizes: no further picture arrives during the loop, so the measured person
    // stays the same while framing and zoom change.
    const SubjectHeight height = *model->subjectHeight();

    for (ShotSize size : {ShotSize::medium, ShotSize::full}) {
        SCOPED_TRACE(rawValue(size));
        // Counted before the shot is applied, so the wait below cannot be satisfied by the zoom
        // command of the previous size.
        const std::size_t before = zooms(*camera).size();
        model->applyShot(size);
        EXPECT_EQ(model->shot(), size) << "the size shows although its own zoom change cleared it";
        const ShotFraming framing = shotFraming(height, size);
        EXPECT_NEAR(model->config().settings.framingY, framing.framingY, 1e-9);
        ASSERT_TRUE(waitUntil([&] { return zooms(*camera).size() > before; }));
        EXPECT_NEAR(zooms(*camera).back(), framing.hfov, 1e-3);
    }

    // Zooming switched off, or nobody measured: only the size is recorded.
    CameraConfig off = model->config();
    off.settings.zoomEnabled = false;
    // A value chosen by hand as a marker: if either of the two shots applied below wrote a
    // framing, it would no longer be 0.3.
    off.settings.framingY = 0.3;
    model->setConfig(off);
    model->applyShot(ShotSize::full);
    // The person gone for longer than the tracker keeps anyone.
    DetectionFrame empty;
    // Dating the picture two seconds after the person was seen lets the tracker drop that person
    // without the test having to wait.
    empty.arrivalTime = seen + 2;
    ASSERT_TRUE(camera->pushFrame(std::move(empty)));
    ASSERT_TRUE(waitUntil([&] { return !model->subjectHeight().has_value(); }));
    CameraConfig on = model->config();
    // Zooming is allowed again, so for the next shot the missing person is the only reason left to
    // do nothing.
    on.settings.zoomEnabled = true;
    model->setConfig(on);
    model->applyShot(ShotSize::close);
    EXPECT_EQ(model->shot(), ShotSize::close);
    EXPECT_EQ(model->config().settings.framingY, 0.3);
    // A zoom command could still be on its way. After this pause the count must be the two from
    // the loop, one for each size.
    spinFor(200ms);
    EXPECT_EQ(zooms(*camera).size(), 2u);
}

TEST_F(CameraModelTest, ReconnectPutsNewDetailsIntoEffectWithANewSession) {
    services.keyring->items.clear();
    auto model = make(canonCamera("Cam", "127.0.0.1"));
    connect(*model);
    auto first = services.transport(0);
    CameraConfig edited = model->config();
    edited.host = "127.0.0.2";
    edited.settings.pan.maxSpeed = 2.5;
    model->setConfig(edited);
    model->setPassword("typed");

    model->reconnect();
    // By the time reconnect returns, the typed password is stored and the new camera client
    // exists; only the connecting happens later.
    EXPECT_EQ(services.keyring->items[model->id()], "typed");
    ASSERT_EQ(services.made->size(), 2u);
    EXPECT_EQ(services.made->at(1).host, "127.0.0.2");
    EXPECT_EQ(services.made->at(1).password, "typed");
    auto second = services.transport(1);
    // Once the new session has connected, the old one must already have been shut down, which is
    // why the next check does not wait.
    ASSERT_TRUE(waitUntil([&] { return second->count("connect") == 1; }));
    EXPECT_GE(first->count("shutdown"), 1) << "the old session was disconnected";
    EXPECT_EQ(runOnMain([model] { return model->diagnostics(); }).settings.pan.maxSpeed, 2.5);
    EXPECT_TRUE(waitUntil([&] { return model->connection() == ConnectionStatus::connected; }))
        << "the new session's snapshots are mirrored";

    // Two quick reconnects with an empty password: the keyring item goes, and only the newest
    // session connects.
    model->setPassword("");
    model->reconnect();
    model->reconnect();
    EXPECT_FALSE(services.keyring->items.count(model->id()));
    // Each reconnect makes its client at once, so two more bring the total to four. Number 2 is
    // overtaken by number 3 before it gets to connect.
    ASSERT_EQ(services.made->size(), 4u);
    EXPECT_EQ(services.made->at(3).password, "");
    ASSERT_TRUE(waitUntil([&] { return services.transport(3)->count("connect") == 1; }));
    // Gives the overtaken session time to connect by mistake before its count is read.
    spinFor(200ms);
    EXPECT_EQ(services.transport(2)->count("connect"), 0);
}

TEST_F(CameraModelTest, AReconnectThatTheKeyringRefusesKeepsThePasswordUntilItIsTaken) {
    auto model = make(canonCamera("Cam"));
    int saves = 0;
    model->setOnChange([&] { ++saves; });
    // Only writes are refused, and the switch can be turned back later, which plays a keyring that
    // is locked for a while.
    services.keyring->refuseWrites = true;
    model->setPassword("typed");
    model->reconnect();
    EXPECT_TRUE(model->passwordProblem().has_value());
    EXPECT_EQ(model->passwordForSettingsFile(), "typed");
    EXPECT_EQ(services.made->back().password, "typed") << "the camera still gets the typed password";

    services.keyring->refuseWrites = false;
    // Nothing is typed again: the password held since the refused attempt is what this reconnect
    // stores.
    model->reconnect();
    EXPECT_FALSE(model->passwordProblem().has_value());
    EXPECT_FALSE(model->passwordForSettingsFile().has_value());
    EXPECT_EQ(services.keyring->items[model->id()], "typed");
    // The count covers both reconnects, so exactly one save was asked for in all.
    EXPECT_EQ(saves, 1) << "the settings file is written again without the password";
}

TEST_F(CameraModelTest, RenameTrimsAndIgnoresBlankNames) {
    auto model = simulated();
    // The rows build on each other with one model: the two blank names must leave "Stage left"
    // from the first row in place. Only outer white space is cut, the space between the words
    // stays.
    const std::pair<const char*, const char*> cases[] = {
        {"  Stage left \n", "Stage left"},
        {"   ", "Stage left"},
        {"\t\n", "Stage left"},
        {"Balcony", "Balcony"},
    };
    for (const auto& [typed, expected] : cases) {
        model->rename(typed);
        EXPECT_EQ(model->config().name, expected) << typed;
    }
}

// Whether every pixel of the picture is the same: the simulated stage with none of its elements.
bool plain(const ImageRef& image) {
    // A missing or empty picture does not count as plain, so a wait for a plain one cannot end
    // before there is a picture. The opposite test has to ask for the picture first, because
    // !plain() is true without one.
    if (!image || image->pixels.empty())
        return false;
    // A pixel is four bytes, and each one from the second on is compared with the first. The loop
    // relies on the size being a multiple of four.
    for (std::size_t i = 4; i < image->pixels.size(); i += 4)
        if (!std::equal(image->pixels.begin() + std::ptrdiff_t(i),
                        image->pixels.begin() + std::ptrdiff_t(i) + 4, image->pixels.begin()))
            return false;
    return true;
}

TEST_F(CameraModelTest, StageOptionsReachTheSimulatedCameraOnEveryStore) {
    auto model = simulated();
    QSignalSpy paused(model.get(), &CameraModel::presenterPausedChanged);
    model->setPresenterPaused(true);
    // The same value again must not signal, so the two calls count as one change.
    model->setPresenterPaused(true);
    EXPECT_EQ(paused.count(), 1);

    // Its pictures show the elements the options ask for: all of them, then none.
    connect(*model);
    // Seeing the elements first proves that the options below are what removes them.
    ASSERT_TRUE(waitUntil([&] { return model->snapshot().image && !plain(model->snapshot().image); }));
    model->setRenderOptions(SimRenderOptions{false, false, false, false});
    EXPECT_TRUE(waitUntil([&] { return plain(model->snapshot().image); }));

    // A reconnect hands them to the new simulated camera: its first pictures show none either.
    model->reconnect();
    ASSERT_TRUE(waitUntil([&] { return model->connection() == ConnectionStatus::connected; }));
    // Only a picture captured after this moment counts. The last one of the old session is plain
    // as well and would pass the check without saying anything about the new camera.
    const double reconnected = hostTime();
    ASSERT_TRUE(waitUntil([&] { return model->snapshot().capturedAt > reconnected; }));
    EXPECT_TRUE(plain(model->snapshot().image));
}

TEST_F(CameraModelTest, ANetworkCameraWithNothingAnsweringShowsTheFailure) {
    // The build's own camera client, aimed at a loopback port where nothing listens.
    TestServices plain(false);
    auto model = CameraModel::create(canonCamera("Cam", "127.0.0.1:9"), plain.services);
    // Added by hand because make() would use the fixture's fake services; TearDown then retires
    // this model like the others.
    models.push_back(model);
    model->connect();
    // The failure arrives from the network client some time after connect() has returned. It must
    // come with a text to show, and the model must not be left looking as if it were still
    // connecting.
    ASSERT_TRUE(waitUntil([&] { return model->error().has_value(); }));
    EXPECT_FALSE(model->error()->empty());
    EXPECT_EQ(model->connection(), ConnectionStatus::disconnected);
}

} // namespace
