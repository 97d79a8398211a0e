#pragma once

#include "widgets/OpenWindow.h"

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPushButton;

namespace velmora {

class GroupedForm;

// The content of the Quick Start window: the six setup steps, a note on the simulated camera, two
// optional steps, a way to the troubleshooter, and the dials a remote /set request accepts (which
// the Settings window's remote-control paths point to). It holds no application state.
class QuickStartView : public QWidget {
    Q_OBJECT
public:
    struct Step {
        int id; // also the number shown
        QString title;
        QString text;
        QString place;
    };

    explicit QuickStartView(OpenWindow openWindow, QWidget* parent = nullptr);

    // The six built-in steps, in order.
    static const std::vector<Step>& builtInSteps();
    // The two optional steps, which are shown with "+" instead of a number.
    static const std::vector<Step>& optionalSteps();
    // Each key a remote /set request accepts with its values and range, in key order: the one
    // source of the remote-control section.
    static std::vector<std::pair<QString, QString>> remoteDials();

private:
    OpenWindow openWindow_;
    GroupedForm* form_;
    QPushButton* troubleshooterButton_;
};

} // namespace velmora
