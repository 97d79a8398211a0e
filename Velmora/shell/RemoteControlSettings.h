#pragma once

#include "widgets/OpenWindow.h"

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace velmora {

class AppModel;
class GroupedForm;
class RemoteControl;
class Switch;

// The Remote Control tab of the Settings window: the switch, port and access token of the local
// HTTP remote control, whether it listens, and the base URL and example paths for button panels
// such as Companion's Generic HTTP module. It talks to no network itself: the application model
// saves the settings and the remote control restarts the server.
class RemoteControlSettings : public QWidget {
    Q_OBJECT
public:
    RemoteControlSettings(AppModel& model, RemoteControl& remote, OpenWindow openWindow,
                          QWidget* parent = nullptr);

    // (label, path), in the order shown.
    static const std::vector<std::pair<QString, QString>>& examplePaths();
    // The machine's host name, read once; a fixed name in the local domain when it has none.
    static const QString& localHostName();

    QString portText() const;
    void setPortText(const QString& text); // what typing into the port field does
    void loadPort();
    void applyPort();
    QString statusText() const;
    bool statusIsProblem() const;
    QString baseURL() const;
    // Puts the text on the clipboard; a path with Alt or Shift held at the click gets the base URL in front.
    void copy(const QString& text);

    // The line that says, while no token is set, that anyone who reaches the port controls the
    // cameras (the server listens on every interface, as button panels need).
    QString openAccessText() const;
    // The copy buttons of the example paths, in table order.

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    RemoteControl& remote_;
    OpenWindow openWindow_;
    Switch* enabled_;
    QLineEdit* port_;
    QLineEdit* token_;
    QLabel* status_;
    QLabel* openAccess_;
    QLabel* baseURL_;
    QToolButton* copyBaseURL_;
};

} // namespace velmora
