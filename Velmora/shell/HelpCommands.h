#pragma once

#include "widgets/OpenWindow.h"

#include <QKeySequence>

class QMenu;
class QMenuBar;

namespace velmora {

// The Help menu: "Quick Start" and "Fix a Problem", which open the two help windows. It works
// whether or not any camera is configured.
struct HelpCommands {
    OpenWindow openWindow;

    // F1 opens the Quick Start, as help opens in other programs of the desktop.
    static QKeySequence helpKeys() { return QKeySequence(Qt::Key_F1); }

    // Adds the "Help" menu at the end of the bar and returns it.
    QMenu* install(QMenuBar* menuBar) const;
};

} // namespace velmora
