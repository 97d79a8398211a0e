#pragma once

#include "tracking/UUID.h"
#include "views/AddCameraSheet.h"
#include "widgets/NameSheet.h"
#include "widgets/OpenWindow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace velmora {

class AppModel;
class CameraDetailView;
class CameraListWidget;
class CameraModel;
class CameraRow;

// The main window's whole content: a sidebar with the camera list, the help links and the
// "Add Camera" button, and beside it the selected camera's detail or, without a selection, an
// empty state. The list shows the application model's cameras in their stored order and its
// selection is the model's, both ways; the view itself keeps only whether the add-camera sheet
// is shown and which camera's rename sheet is.
//
// It also keeps the window's title: the selected camera's name, or "Velmora" while none is selected.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 180;
    static constexpr int sidebarIdealWidth = 230;
    static constexpr int sidebarMaximumWidth = 400;

    ContentView(AppModel& model, OpenWindow openWindow, QWidget* parent = nullptr);
    ~ContentView() override;

    AppModel& model() const { return model_; }

    // The View menu's sidebar command.
    void toggleSidebar();

    // The warning of the rename sheet for `camera`: another camera (not itself) whose name equals
    // the proposed one, both trimmed and ignoring letter case, quoted as proposed.
    static std::optional<QString> renameConflict(const std::vector<std::shared_ptr<CameraModel>>& cameras,
                                                 const CameraModel& camera, const QString& proposed);
    std::optional<QString> renameConflict(const CameraModel& camera, const QString& proposed) const;
    static void commitRename(CameraModel& camera, const QString& name);

    // The two sheets.
    void showAddCamera();
    bool addingCamera() const { return addingCamera_; }
    void showRename(const std::shared_ptr<CameraModel>& camera);
    const std::shared_ptr<CameraModel>& renaming() const { return renaming_; }

    // The context menu of a camera's row ("Try Again" only after the camera gave up, "Rename…",
    // "Remove Camera"); the caller owns it.
    QMenu* makeContextMenu(const std::shared_ptr<CameraModel>& camera, QWidget* parent = nullptr);

    // The window title for the current selection.
    QString title() const;
    // The camera the selection names (the first in the list with that identity), if any.
    std::shared_ptr<CameraModel> selectedCamera() const;

    // The sidebar, a column with a 16:9 picture of a good size and the inspector, at their ideal
    // widths.
    QSize sizeHint() const override;
    // Room for the sidebar at its ideal width beside the detail at its least, so that at the
    // window's least size the camera names are not cut short.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A new detail view was put on show (null: the empty state).
    void detailChanged(CameraDetailView* detail);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildList();
    void showSelection();
    void moveRows(const std::vector<int>& rows, int destination);
    void updateTitle();
    void applyKeptWidth();
    CameraRow* row(int index) const;

    AppModel& model_;
    OpenWindow openWindow_;
    bool addingCamera_ = false;
    std::shared_ptr<CameraModel> renaming_;
    QPointer<AddCameraSheet> addCameraSheet_;
    QPointer<NameSheet> renameSheet_;

    QSplitter* splitter_;
    QWidget* sidebar_;
    CameraListWidget* list_;
    QPushButton* quickStart_;
    QPushButton* fixProblem_;
    QPushButton* addCamera_;
    QStackedWidget* detailStack_;
    QWidget* emptyState_;
    CameraDetailView* detail_ = nullptr;
    QMetaObject::Connection titleConnection_;
    bool syncing_ = false;
    bool keptWidthApplied_ = false;
};

} // namespace velmora
