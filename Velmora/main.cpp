#include "shell/QuitSignals.h"
#include "shell/VelmoraApp.h"
#include "shell/WindowRegistry.h"

#include <QApplication>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));

    velmora::VelmoraApp app;
    // SIGINT and SIGTERM quit as the Quit item does.
    velmora::QuitSignals signals_;
    QObject::connect(&signals_, &velmora::QuitSignals::quitRequested, &app.delegate(),
                     [&app](int) { app.delegate().requestQuit(); });
    app.windows().open(QStringLiteral("main"));
    return QApplication::exec();
}
