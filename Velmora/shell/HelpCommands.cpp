/*
 * Builds the Help menu, whose two entries each pass a window's name to the openWindow callback.
 */
#include "shell/HelpCommands.h"

#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace velmora {

QMenu* HelpCommands::install(QMenuBar* menuBar) const {
    QMenu* menu = menuBar->addMenu(QStringLiteral("&Help"));
    // The handlers capture copies of this instead of the struct, so the menu may outlive the
    // HelpCommands that installed it.
    const OpenWindow open = openWindow;
    QAction* quickStart = menu->addAction(QStringLiteral("&Quick Start"));
    quickStart->setShortcut(helpKeys());
    QObject::connect(quickStart, &QAction::triggered, menu, [open] {
        if (open)
            open(QStringLiteral("quick-start"));
    });
    QAction* troubleshooter = menu->addAction(QStringLiteral("&Fix a Problem"));
    QObject::connect(troubleshooter, &QAction::triggered, menu, [open] {
        if (open)
            open(QStringLiteral("troubleshooter"));
    });
    return menu;
}

} // namespace velmora
