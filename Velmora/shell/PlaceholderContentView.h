#pragma once

#include "shell/OpenWindow.h"

#include <QWidget>

class QListWidget;
class QStackedWidget;

namespace velmora {

class AppModel;

// PLACEHOLDER for the main window's content (the camera list and the selected camera's detail),
// which is written separately; VelmoraApp builds this only until that view exists. It shows the
// camera list with each camera's row, the two help links, and the selected camera's live picture
// and status bar, enough to run and try the application.
class PlaceholderContentView : public QWidget {
    Q_OBJECT
public:
    PlaceholderContentView(AppModel& model, OpenWindow openWindow, QWidget* parent = nullptr);

    // The View menu's sidebar command.
    Q_INVOKABLE void toggleSidebar();

private:
    void rebuildList();
    void showSelection();

    AppModel& model_;
    OpenWindow openWindow_;
    QWidget* sidebar_;
    QListWidget* list_;
    QStackedWidget* detail_;
    QWidget* current_ = nullptr;
    bool rebuilding_ = false;
};

} // namespace velmora
