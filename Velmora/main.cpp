#include "async/AllocatorSetup.h"
#include "model/ScanModel.h"
#include "shell/QuitSignals.h"
#include "shell/VelmoraApp.h"
#include "shell/WindowRegistry.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

namespace {

// The start-up configuration, read here once and handed down: nothing below reads the
// environment or the command line for it.
struct StartupOptions {
    velmora::ScanModel::Hosts scanHosts = velmora::ScanModel::Hosts::machineNetworks();
};

// Reads the command line; absent on an option it does not know, after saying why.
std::optional<StartupOptions> readStartupOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption scanHosts(
        QStringLiteral("scan-hosts"),
        QStringLiteral("The addresses the search for cameras asks instead of this computer's networks: "
                       "each optionally with :port, separated by commas or blanks; empty asks nobody."),
        QStringLiteral("list"));
    parser.addOption(scanHosts);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "velmora: %s\n", qPrintable(parser.errorText()));
        return std::nullopt;
    }
    StartupOptions options;
    if (parser.isSet(scanHosts))
        options.scanHosts = velmora::ScanModel::Hosts::parse(parser.value(scanHosts).toStdString());
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    velmora::configureAllocator();
    // What a burst takes (a camera flooding its status, a crowd of unfinished requests) goes back
    // to the system once it has passed.
    const velmora::FreeMemoryReturn freeMemoryReturn;
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // No display name: Qt would add it to every window title ("Velmora — Demo — Velmora").
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));

    const std::optional<StartupOptions> startup = readStartupOptions(QCoreApplication::arguments());
    if (!startup)
        return 2;

    velmora::VelmoraAppOptions options;
    options.model.scanHosts = startup->scanHosts;
    velmora::VelmoraApp app(std::move(options));
    // SIGINT and SIGTERM quit as the Quit item does.
    velmora::QuitSignals signals_;
    QObject::connect(&signals_, &velmora::QuitSignals::quitRequested, &app.delegate(),
                     [&app](int) { app.delegate().requestQuit(); });
    app.windows().open(QStringLiteral("main"));
    return QApplication::exec();
}
