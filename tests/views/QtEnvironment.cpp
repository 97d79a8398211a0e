/*
 * Prepares the process-wide Qt state before the first test and undoes it after the last. SetUp
 * sets environment variables and settings paths before it builds the QApplication, and TearDown
 * destroys the application before the folder. settingsFolder answers from a static copy of the
 * path, so callers need no access to the environment object.
 */
#include "views/QtEnvironment.h"

#include <QLocale>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>

#include <string>

namespace velmora::test {

namespace {

QString& folderPath() {
    static QString path;
    return path;
}

} // namespace

QtEnvironment::QtEnvironment(Options options) : options_(options) {}

QtEnvironment::~QtEnvironment() = default;

void QtEnvironment::SetUp() {
    // QApplication keeps using argc and argv for as long as it lives, so they and the name's
    // storage are static.
    static int argc = 1;
    static std::string name;
    static char* argv[] = {nullptr, nullptr};
    name = options_.program;
    argv[0] = name.data();
    // Windows need a display; without one chosen, draw off screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    folder_ = std::make_unique<QTemporaryDir>();
    if (options_.homeInFolder) {
        const QByteArray path = folder_->path().toUtf8();
        qputenv("HOME", path);
        qputenv("XDG_CONFIG_HOME", path + "/config");
    }
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_->path());
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    // The platform plugin is chosen during construction, so QT_QPA_PLATFORM has to be set by now.
    app_ = std::make_unique<QApplication>(argc, argv);
    if (options_.noProxy)
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    if (options_.fixedLocale)
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    folderPath() = folder_->path();
}

void QtEnvironment::TearDown() {
    app_.reset();
    folder_.reset();
}

QString settingsFolder() {
    return folderPath();
}

} // namespace velmora::test
