#pragma once

#include "widgets/OpenWindow.h"

class QMenu;
class QMenuBar;

namespace velmora {

// The Help menu: "Quick Start" and "Fix a Problem", which open the two help windows. It works
// whether or not any camera is configured.
struct HelpCommands {
    OpenWindow openWindow;

    // Adds the "Help" menu at the end of the bar and returns it.
    QMenu* install(QMenuBar* menuBar) const;
};

} // namespace velmora
