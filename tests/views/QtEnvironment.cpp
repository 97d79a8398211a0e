#include "views/QtEnvironment.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

namespace {

// One QApplication for the whole program, on the offscreen platform the test environment selects,
// and QSettings pointed into a temporary folder so that no test reads or writes the user's.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "velmora_views_tests";
        static char* argv[] = {name, nullptr};
        // Windows need a display; without one chosen, draw off screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        folder_ = std::make_unique<QTemporaryDir>();
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_->path());
        QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
        QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
        app_ = std::make_unique<QApplication>(argc, argv);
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

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

QString settingsFolder() {
    return QtEnvironment::folderPath();
}

void processEvents() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace velmora::test
