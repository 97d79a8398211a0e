/*
 * Drives the camera tab of the inspector through its real widgets and compares the outcome with
 * the camera's config, the fake keyring and the saved settings file. A test opens the tab on a
 * camera, finds fields by object name, types or clicks, and then reads the state behind them.
 * Typed connection values reach the config at once, yet the running connection and the keyring
 * stay as they are until Reconnect is clicked. Connecting and removing finish on the event loop,
 * so those results are awaited with waitUntil.
 */
#include "InspectorFixture.h"
#include "support/FindChild.h"

#include "inspector/CameraTab.h"
#include "inspector/ManualControlPad.h"
#include "storage/FileContents.h"
#include "viewstate/Preferences.h"
#include "widgets/FormSection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace velmora::test {
namespace {

// Opens the inspector on the camera tab. The preference is stored after the base SetUp, which
// selects the motion tab and would otherwise overwrite it, and before open() builds the view that
// reads it.
class CameraTabTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        Preferences::shared().setInspectorTab(QStringLiteral("camera"));
    }
    void TearDown() override {
        // The view was built on the model, so it has to go before the base class destroys that
        // model.
        view.reset();
        InspectorTest::TearDown();
    }
    // The returned tab belongs to the view kept in the fixture, so the pointer is good until the
    // next open() or TearDown. It is null if the view has no camera tab.
    CameraTab* open(const std::shared_ptr<CameraModel>& camera) {
        view = inspect(camera);
        return view->findChild<CameraTab*>();
    }
    // Unlike typeInto() of the fixture, this sends no Return, so the tests that use it show that a
    // value is stored while it is being typed.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    std::unique_ptr<ControlsView> view;
};

TEST_F(CameraTabTest, TheSimulatedCameraShowsANoteInsteadOfConnectionFields) {
    const auto camera = makeCamera(simulatedConfig("Demo (simulated)"));
    CameraTab* tab = open(camera);
    ASSERT_TRUE(tab);
    EXPECT_EQ(test::namedChild<QLineEdit>(tab, QStringLiteral("nameField"))->text(), "Demo (simulated)");
    for (const QWidget* field : {test::namedChild<QLineEdit>(tab, QStringLiteral("addressField")),
                                 test::namedChild<QLineEdit>(tab, QStringLiteral("userNameField")),
                                 test::namedChild<QLineEdit>(tab, QStringLiteral("passwordField"))})
        EXPECT_FALSE(shown(field, view.get()));
    EXPECT_FALSE(shown(test::namedChild<QComboBox>(tab, QStringLiteral("videoStream")), view.get()));
    EXPECT_FALSE(shown(test::namedChild<QPushButton>(tab, QStringLiteral("reconnect")), view.get()));
    EXPECT_TRUE(shown(test::namedChild<QLabel>(tab, QStringLiteral("simulatorNote")), view.get()));
    EXPECT_EQ(test::namedChild<QPushButton>(tab, QStringLiteral("removeCamera"))->text(), "Remove Camera…");
    EXPECT_TRUE(shown(test::namedChild<ManualControlPad>(tab, QStringLiteral("manualControl")), view.get()));

    // No model until the first connection reports one.
    EXPECT_FALSE(shown(test::namedChild<QWidget>(tab, QStringLiteral("modelRow")), view.get()));
    // makeCamera() leaves the simulated camera unconnected, so the test connects it itself. The
    // row appears once the connection has reported a model, which takes some turns of the event
    // loop.
    camera->connect();
    ASSERT_TRUE(waitUntil(
        [&] { return shown(test::namedChild<QWidget>(tab, QStringLiteral("modelRow")), view.get()); }));
    EXPECT_EQ(test::namedChild<QLabel>(tab, QStringLiteral("modelValue"))->text(), "Simulated camera");
}

TEST_F(CameraTabTest, ConnectionFieldsTakeEffectOnlyThroughReconnect) {
    const auto camera = model->cameras().front();
    // This camera comes from the settings file and connects without a call from the test. Waiting
    // here settles the number of transports made before it is used as a baseline below.
    ASSERT_TRUE(waitUntil([&] { return camera->connection() == ConnectionStatus::connected; }));
    CameraTab* tab = open(camera);
    ASSERT_TRUE(tab);
    // A plain findChild, because the pad is expected not to exist at all for a network camera,
    // rather than to be hidden.
    EXPECT_EQ(tab->findChild<ManualControlPad*>(QStringLiteral("manualControl")), nullptr);
    EXPECT_FALSE(shown(test::namedChild<QLabel>(tab, QStringLiteral("simulatorNote")), view.get()));
    EXPECT_EQ(test::namedChild<QLineEdit>(tab, QStringLiteral("addressField"))->placeholderText(),
              "192.168.1.50");
    EXPECT_EQ(test::namedChild<QLabel>(tab, QStringLiteral("modelValue"))->text(), "Fake");
    EXPECT_EQ(test::namedChild<QLineEdit>(tab, QStringLiteral("passwordField"))->echoMode(),
              QLineEdit::Password);
    // One transport has been made so far. If typing alone caused a reconnect, the count checked
    // further down would rise to 2.
    ASSERT_EQ(made->size(), 1u);

    type(test::namedChild<QLineEdit>(tab, QStringLiteral("nameField")), "Hall");
    type(test::namedChild<QLineEdit>(tab, QStringLiteral("addressField")), "127.0.0.3");
    type(test::namedChild<QLineEdit>(tab, QStringLiteral("userNameField")), "admin");
    type(test::namedChild<QLineEdit>(tab, QStringLiteral("passwordField")), "s3cret");
    const CameraConfig& config = camera->config();
    EXPECT_EQ(config.name, "Hall");
    EXPECT_EQ(config.host, "127.0.0.3");
    EXPECT_EQ(config.username, "admin");
    // The typed password is held beside the config, not in it. The config is what gets saved, so a
    // value here could end up in the settings file.
    EXPECT_EQ(config.password, std::nullopt);
    EXPECT_EQ(camera->password(), "s3cret");
    // Still the old connection, and the password is nowhere yet.
    processEvents();
    EXPECT_EQ(made->size(), 1u);
    EXPECT_EQ(camera->connection(), ConnectionStatus::connected);
    EXPECT_FALSE(keyring->contains(camera->id()));
    model->save();
    // An unreadable file becomes an empty text, in which no password would be found either.
    // Looking for the new address first proves that the file was read and holds the edited config.
    const std::string saved = readFileContents(model->store().fileURL()).value_or("");
    EXPECT_NE(saved.find("127.0.0.3"), std::string::npos);
    EXPECT_EQ(saved.find("s3cret"), std::string::npos);

    test::namedChild<QPushButton>(tab, QStringLiteral("reconnect"))->click();
    // The keyring is written during the click itself, so it can be checked at once; the new
    // transport comes later and is awaited.
    EXPECT_EQ(keyring->at(camera->id()), "s3cret");
    ASSERT_TRUE(waitUntil([&] { return made->size() == 2u; }));
    EXPECT_EQ(made->at(1).host, "127.0.0.3");
    EXPECT_EQ(made->at(1).password, "s3cret");
    EXPECT_TRUE(waitUntil([&] { return camera->connection() == ConnectionStatus::connected; }));
    model->save();
    EXPECT_EQ(readFileContents(model->store().fileURL()).value_or("").find("s3cret"), std::string::npos);
}

TEST_F(CameraTabTest, APasswordTheKeyringRefusedIsExplainedUnderTheField) {
    // A keyring that refuses until it is told otherwise, as when no Secret Service runs.
    auto refusing = std::make_shared<bool>(true);
    CameraServices s = *services;
    // The flag is shared through a pointer, so clearing it later in the test changes the service
    // the camera already holds. The rest of s is a copy of the fixture's services, and the wrapped
    // function still writes to the same fake keyring.
    s.writePassword = [refusing, write = services->writePassword](const std::string& password,
                                                                  const UUID& id) {
        if (*refusing)
            throw std::runtime_error("The keyring could not be reached: no Secret Service is running.");
        write(password, id);
    };
    CameraConfig config = networkCamera("Hall");
    // The password starts out in the config, as if read from the settings file. With the keyring
    // refusing it, it has to stay there, which is what the note tells the user.
    config.password = "s3cret";
    const auto camera = CameraModel::create(config, std::make_shared<const CameraServices>(std::move(s)));
    // Created without makeCamera(), because it needs its own services, so it must be added by hand
    // for TearDown to retire it.
    cameras.push_back(camera);
    CameraTab* tab = open(camera);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(test::namedChild<QLabel>(tab, QStringLiteral("passwordNote")));
    EXPECT_TRUE(shown(test::namedChild<QLabel>(tab, QStringLiteral("passwordNote")), view.get()));
    EXPECT_EQ(test::namedChild<QLabel>(tab, QStringLiteral("passwordNote"))->text(),
              "The keyring could not be reached: no Secret Service is running. The "
              "password stays in the settings file, readable by you only.");
    // The secondary text of the other notes.
    EXPECT_EQ(
        test::namedChild<QLabel>(tab, QStringLiteral("passwordNote"))->palette().color(QPalette::WindowText),
        test::namedChild<QLabel>(tab, QStringLiteral("simulatorNote"))
            ->palette()
            .color(QPalette::WindowText));
    // The name field stands for ordinary text. Without this comparison the check above would also
    // pass if both notes were drawn in the normal colour.
    EXPECT_NE(
        test::namedChild<QLabel>(tab, QStringLiteral("passwordNote"))->palette().color(QPalette::WindowText),
        test::namedChild<QLineEdit>(tab, QStringLiteral("nameField"))->palette().color(QPalette::WindowText));

    *refusing = false;
    // Reconnect offers the password to the keyring again. This time the write succeeds, and the
    // note is no longer needed.
    test::namedChild<QPushButton>(tab, QStringLiteral("reconnect"))->click();
    EXPECT_TRUE(waitUntil(
        [&] { return !shown(test::namedChild<QLabel>(tab, QStringLiteral("passwordNote")), view.get()); }));
}

TEST_F(CameraTabTest, TheVideoStreamPickerStoresTheStreamNumber) {
    const auto camera = makeCamera(networkCamera("Stage", "127.0.0.4"));
    CameraTab* tab = open(camera);
    QComboBox* picker = test::namedChild<QComboBox>(tab, QStringLiteral("videoStream"));
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    EXPECT_EQ(items, (QStringList{"Automatic (JPEG)", "Stream 1", "Stream 2", "Stream 3"}));
    // The picker's index equals the stored stream number, with 0 for automatic. The order 3, 0, 2
    // makes every step after the first a real change and reaches 0 from another value.
    for (const auto& [index, stream] : {std::pair{3, 3}, std::pair{0, 0}, std::pair{2, 2}}) {
        // QComboBox sends this signal when the user picks an item, not when code sets the index.
        // Emitting it does not move the current index, so the index check below shows that the tab
        // brings the picker in line with the config.
        Q_EMIT picker->activated(index);
        EXPECT_EQ(camera->config().videoStream, stream);
        EXPECT_EQ(picker->currentIndex(), index);
    }
}

TEST_F(CameraTabTest, RemovingTheCameraAsksFirst) {
    const auto camera = model->cameras().front();
    cameras.push_back(camera); // retired at the end, wherever it is by then
    CameraTab* tab = open(camera);
    // Clicks Remove Camera and returns the open dialog. This relies on the click returning while
    // the dialog is still up; a dialog that blocked in its own event loop would hang the test
    // here.
    auto confirmation = [&] {
        test::namedChild<QPushButton>(tab, QStringLiteral("removeCamera"))->click();
        EXPECT_TRUE(view->confirmingRemoval());
        auto* dialog = view->findChild<QMessageBox*>();
        EXPECT_TRUE(dialog);
        return dialog;
    };

    QMessageBox* dialog = confirmation();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), "Remove Stage?");
    EXPECT_EQ(dialog->informativeText(), "Its zones and dial settings will be deleted.");
    dialog->button(QMessageBox::Cancel)->click();
    // Also carries out deferred deletions, so a dialog closed with deleteLater is gone before the
    // next findChild looks for one.
    processEvents();
    EXPECT_FALSE(view->confirmingRemoval());
    EXPECT_EQ(model->cameras().size(), 1u);

    dialog = confirmation();
    ASSERT_TRUE(dialog);
    // Stays null if no button has that label, and the assertion below then stops the test before
    // the click.
    QAbstractButton* remove = nullptr;
    for (QAbstractButton* button : dialog->buttons()) {
        if (button->text() == "Remove")
            remove = button;
    }
    ASSERT_TRUE(remove);
    remove->click();
    EXPECT_TRUE(waitUntil([&] { return model->cameras().empty(); }));
    EXPECT_FALSE(view->confirmingRemoval());
    // The removed camera was the last one, so no other can take over the selection.
    EXPECT_EQ(model->selection(), std::nullopt);
}

} // namespace
} // namespace velmora::test
