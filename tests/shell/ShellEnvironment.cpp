#include "shell/ShellEnvironment.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

namespace {

// One QApplication for the whole program on the offscreen platform the test environment selects,
// with QSettings, HOME and XDG_CONFIG_HOME in a temporary folder, and no proxy: every request a
// test makes goes straight to the loopback server it started.
class ShellEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "velmora_shell_tests";
        static char* argv[] = {name, nullptr};
        // The windows need no display; the test environment asks for this too.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        folder_ = std::make_unique<QTemporaryDir>();
        const QByteArray path = folder_->path().toUtf8();
        qputenv("HOME", path);
        qputenv("XDG_CONFIG_HOME", path + "/config");
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_->path());
        QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
        QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
        app_ = std::make_unique<QApplication>(argc, argv);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        folderPath() = folder_->path();
    }
    void TearDown() override {
        app_.reset();
        folder_.reset();
    }
    static QString& folderPath() {
        static QString path;
        return path;
    }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

} // namespace

QString scratchFolder() {
    return ShellEnvironment::folderPath();
}

void processEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace velmora::test
