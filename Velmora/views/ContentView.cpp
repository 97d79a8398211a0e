/*
 * Builds the sidebar and the detail pane and ties both to the application model. What the user
 * does in the list only changes the model, whose signals bring the result back: a change of
 * cameras rebuilds the rows, and a change of selection marks the row, sets the title and swaps the
 * detail. A rebuild ends by showing the selection, since new rows start unselected. While the code
 * itself changes the list, syncing_ keeps the list's signals from being taken for the user's
 * choice. Sheet and menu callbacks hold cameras weakly, as a camera may be removed while they are
 * open.
 */
#include "views/ContentView.h"

#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "views/AddCameraSheet.h"
#include "views/CameraDetailView.h"
#include "views/CameraListWidget.h"
#include "views/CameraRow.h"
#include "viewstate/Preferences.h"
#include "widgets/NameSheet.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace velmora {

namespace {

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = captionFont();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    setSecondaryStyle(label);
    label->setContentsMargins(8, 10, 8, 4);
    return label;
}

QPushButton* helpLink(const QString& text, QWidget* parent) {
    auto* link = new QPushButton(text, parent);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 8px; border: none; }"));
    return link;
}

} // namespace

ContentView::ContentView(AppModel& model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(model), openWindow_(std::move(openWindow)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("sidebarSplitter"));
    // A drag of the handle stops at the sidebar's minimum width instead of folding it to nothing,
    // so the width saved by that drag can be used again.
    splitter_->setChildrenCollapsible(false);
    layout->addWidget(splitter_);

    // The sidebar: the two sections scroll together; "Add Camera" stays at the bottom.
    sidebar_ = new QWidget;
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);
    auto* sidebarColumn = new QVBoxLayout(sidebar_);
    sidebarColumn->setContentsMargins(0, 0, 0, 0);
    sidebarColumn->setSpacing(0);
    auto* scroll = new QScrollArea(sidebar_);
    // The sections take the width of the viewport, and the list inside is as tall as its rows, so
    // this area alone scrolls, and only up and down.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* sections = new QWidget;
    auto* sectionsColumn = new QVBoxLayout(sections);
    sectionsColumn->setContentsMargins(4, 4, 4, 4);
    sectionsColumn->setSpacing(0);
    sectionsColumn->addWidget(sectionHeader(QStringLiteral("Cameras"), sections));
    list_ = new CameraListWidget(
        [this](const std::vector<int>& rows, int destination) { moveRows(rows, destination); }, sections);
    list_->setObjectName(QStringLiteral("cameraList"));
    sectionsColumn->addWidget(list_);
    sectionsColumn->addWidget(sectionHeader(QStringLiteral("Help"), sections));
    quickStart_ = helpLink(QStringLiteral("Quick Start"), sections);
    quickStart_->setObjectName(QStringLiteral("quickStart"));
    sectionsColumn->addWidget(quickStart_);
    fixProblem_ = helpLink(QStringLiteral("Fix a Problem"), sections);
    fixProblem_->setObjectName(QStringLiteral("fixProblem"));
    sectionsColumn->addWidget(fixProblem_);
    sectionsColumn->addStretch(1);
    scroll->setWidget(sections);
    sidebarColumn->addWidget(scroll, 1);

    auto* addArea = new QWidget(sidebar_);
    auto* addPadding = new QVBoxLayout(addArea);
    addPadding->setContentsMargins(12, 12, 12, 12);
    addCamera_ = new QPushButton(symbolIcon(QStringLiteral("plus")), QStringLiteral("Add Camera"), addArea);
    addCamera_->setObjectName(QStringLiteral("addCamera"));
    addCamera_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addCamera_->setMinimumHeight(32);
    addCamera_->setIconSize(QSize(16, 16));
    addPadding->addWidget(addCamera_);
    sidebarColumn->addWidget(addArea);
    splitter_->addWidget(sidebar_);

    // The detail.
    detailStack_ = new QStackedWidget;
    detailStack_->setObjectName(QStringLiteral("detailStack"));
    emptyState_ = new QWidget;
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(emptyState_);
    emptyColumn->addStretch(1);
    auto* emptyIcon = new QLabel(emptyState_);
    emptyIcon->setPixmap(symbolIcon(QStringLiteral("video"), secondaryTextColor(palette())).pixmap(48, 48));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto* emptyTitle = new QLabel(QStringLiteral("No Camera Selected"), emptyState_);
    emptyTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = headlineFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    emptyTitle->setFont(titleFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyText = new QLabel(QStringLiteral("Add a camera to start tracking."), emptyState_);
    emptyText->setTextFormat(Qt::PlainText);
    emptyText->setAlignment(Qt::AlignCenter);
    setSecondaryStyle(emptyText);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    detailStack_->addWidget(emptyState_);
    splitter_->addWidget(detailStack_);
    // When the window grows, the detail takes the extra width and the sidebar keeps its own. The
    // sizes below are a starting point until applyKeptWidth puts a saved width in their place.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarIdealWidth, 1000});
    // The splitter sends this when its handle is dragged, not when setSizes is called, so applying
    // the kept width does not write it back to the preferences.
    connect(splitter_, &QSplitter::splitterMoved, this,
            [this] { Preferences::shared().setSidebarWidth(sidebar_->width()); });
    // Hidden from the View menu, it stays hidden at the next start.
    sidebar_->setVisible(Preferences::shared().showSidebar());

    // A row number serves as an index into the model's cameras because rebuildList adds the rows
    // in that order. The bounds turn away -1, sent when no row is current, and a row beyond the
    // end of a model that has just become shorter. The selection is passed on as an id, so it
    // still names the same camera after a move.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (syncing_ || row < 0 || row >= static_cast<int>(model_.cameras().size()))
            return;
        model_.setSelection(model_.cameras()[static_cast<std::size_t>(row)]->id());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int index = list_->row(item);
        if (index >= 0 && index < static_cast<int>(model_.cameras().size()))
            showRename(model_.cameras()[static_cast<std::size_t>(index)]);
    });
    // The point comes in the viewport's coordinates, which itemAt expects, and must be mapped from
    // the viewport, not from the list, to place the menu. A click below the last row finds no item
    // and opens nothing.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        const int index = item ? list_->row(item) : -1;
        if (index < 0 || index >= static_cast<int>(model_.cameras().size()))
            return;
        QMenu* menu = makeContextMenu(model_.cameras()[static_cast<std::size_t>(index)], this);
        // popup returns at once, so the menu outlives this handler and has to delete itself when
        // it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(quickStart_, &QPushButton::clicked, this, [this] {
        if (openWindow_)
            openWindow_(QStringLiteral("quick-start"));
    });
    connect(fixProblem_, &QPushButton::clicked, this, [this] {
        if (openWindow_)
            openWindow_(QStringLiteral("troubleshooter"));
    });
    connect(addCamera_, &QPushButton::clicked, this, &ContentView::showAddCamera);
    connect(&model_, &AppModel::camerasChanged, this, &ContentView::rebuildList);
    connect(&model_, &AppModel::selectionChanged, this, &ContentView::showSelection);

    // Must stay last: the rebuild goes on to showSelection, which uses the list, the detail stack
    // and the empty state made above.
    rebuildList();
}

// The camera is shared and may outlive the view. Its link to updateTitle is cut here, while the
// view is still whole, and not left to the base class, which drops connections late in its own
// destruction.
ContentView::~ContentView() {
    disconnect(titleConnection_);
}

void ContentView::toggleSidebar() {
    // isHidden tells whether the sidebar itself was put away. isVisible would also be false while
    // the window is not on screen, and the toggle would then go the wrong way.
    const bool show = sidebar_->isHidden();
    sidebar_->setVisible(show);
    Preferences::shared().setShowSidebar(show);
}

// With cameras "Stage" and "Door", renaming Door to "stage" gives the warning, while renaming it
// to "door" does not, since the camera's own entry is skipped by id. The first match ends the
// search, and no value means no conflict.
std::optional<QString> ContentView::renameConflict(const std::vector<std::shared_ptr<CameraModel>>& cameras,
                                                   const CameraModel& camera, const QString& proposed) {
    const QString wanted = trimmedName(proposed);
    for (const auto& other : cameras) {
        if (other->id() == camera.id())
            continue;
        const QString name = trimmedName(QString::fromStdString(other->config().name));
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("Another camera is already called “") + proposed +
                   QStringLiteral("”. A Companion button using that name would only reach the one higher "
                                  "in the list.");
        }
    }
    return std::nullopt;
}

std::optional<QString> ContentView::renameConflict(const CameraModel& camera, const QString& proposed) const {
    return renameConflict(model_.cameras(), camera, proposed);
}

void ContentView::commitRename(CameraModel& camera, const QString& name) {
    camera.rename(name.toStdString());
}

void ContentView::showAddCamera() {
    // One sheet at a time: a second request while the first is open is dropped.
    if (addingCamera_)
        return;
    addingCamera_ = true;
    auto* sheet = new AddCameraSheet(model_, this);
    sheet->setObjectName(QStringLiteral("addCameraSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    addCameraSheet_ = sheet;
    // finished is sent for accept and reject alike, so a cancelled sheet also clears the flag.
    // Left set, it would make the button do nothing from then on.
    connect(sheet, &QDialog::finished, this, [this] { addingCamera_ = false; });
    sheet->open();
}

// A call while a rename sheet still exists is dropped, even if it is for another camera.
void ContentView::showRename(const std::shared_ptr<CameraModel>& camera) {
    if (!camera || renameSheet_)
        return;
    renaming_ = camera;
    // The sheet keeps both callbacks, and a strong pointer in them would tie the camera's life to
    // the sheet's. If the camera has gone, the check reports no conflict and the commit does
    // nothing.
    std::weak_ptr<CameraModel> weak = camera;
    // Only the conflict check needs the view, for the model's list of cameras, so it tests that
    // the view still exists. The commit goes through a static method and does without.
    QPointer<ContentView> self(this);
    NameSheet* sheet = NameSheet::present(
        this, QStringLiteral("Rename Camera"),
        QStringLiteral("The name is shown in the list and used to address the camera from Companion."),
        QStringLiteral("Rename"), QStringLiteral("Use Anyway"), QString::fromStdString(camera->config().name),
        [self, weak](const QString& name) -> std::optional<QString> {
            auto target = weak.lock();
            if (!self || !target)
                return std::nullopt;
            return self->renameConflict(*target, name);
        },
        [weak](const QString& name) {
            if (auto target = weak.lock())
                commitRename(*target, name);
        });
    sheet->setObjectName(QStringLiteral("renameSheet"));
    renameSheet_ = sheet;
    // Gives up the strong hold on the camera, whether the sheet was accepted or cancelled.
    // renameSheet_ needs no such step: a QPointer becomes null by itself when the sheet is
    // deleted.
    connect(sheet, &QDialog::finished, this, [this] { renaming_.reset(); });
}

QMenu* ContentView::makeContextMenu(const std::shared_ptr<CameraModel>& camera, QWidget* parent) {
    // Each item has a letter of its own, for the keyboard.
    auto* menu = new QMenu(parent);
    std::weak_ptr<CameraModel> weak = camera;
    // Read once, while the menu is built: a camera that gives up while its menu is open gets the
    // item the next time.
    if (camera->gaveUp()) {
        connect(menu->addAction(QStringLiteral("&Try Again")), &QAction::triggered, this, [weak] {
            if (auto target = weak.lock())
                target->connect();
        });
    }
    connect(menu->addAction(QStringLiteral("&Rename…")), &QAction::triggered, this, [this, weak] {
        if (auto target = weak.lock())
            showRename(target);
    });
    QAction* remove = menu->addAction(QStringLiteral("Re&move Camera"));
    remove->setIcon(symbolIcon(QStringLiteral("trash"), QColor(Qt::red)));
    // The locked pointer is a share of the camera held through the call, so the reference given to
    // the model stays valid while the camera is being removed.
    connect(remove, &QAction::triggered, this, [this, weak] {
        if (auto target = weak.lock())
            model_.removeCamera(*target);
    });
    return menu;
}

QString ContentView::title() const {
    if (auto camera = selectedCamera())
        return QString::fromStdString(camera->config().name);
    return QStringLiteral("Velmora");
}

// Null has two meanings here: nothing is selected, or the selected id matches none of the cameras.
// Callers treat both alike, with the empty state and the plain title.
std::shared_ptr<CameraModel> ContentView::selectedCamera() const {
    const auto& selection = model_.selection();
    if (!selection)
        return nullptr;
    for (const auto& camera : model_.cameras()) {
        if (camera->id() == *selection)
            return camera;
    }
    return nullptr;
}

QSize ContentView::minimumSizeHint() const {
    // The layout counts the sidebar at its minimum width of 180. Adding 230 - 180 = 50 makes room
    // for the ideal width, and a hidden sidebar adds nothing.
    QSize size = QWidget::minimumSizeHint();
    if (!sidebar_->isHidden())
        size.rwidth() += sidebarIdealWidth - sidebarMinimumWidth;
    return size;
}

QSize ContentView::sizeHint() const {
    return QSize(1340, 860);
}

// Null for an index outside the list, and for an item whose widget is not set yet. The cast relies
// on rebuildList, which gives the items no other widget than a CameraRow.
CameraRow* ContentView::row(int index) const {
    QListWidgetItem* item = list_->item(index);
    return item ? static_cast<CameraRow*>(list_->itemWidget(item)) : nullptr;
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A title set before the view was placed in its window went to whatever widget was topmost
    // then, perhaps the view itself, so it is set again now.
    updateTitle();
    applyKeptWidth();
}

// The sidebar as wide as it was left, which a drag of its edge keeps. The splitter takes the sizes
// it is given as shares of its width, so they are given once it has one.
void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyKeptWidth();
}

// Called on show and on every resize, since either may be the first moment when the view is
// visible and the splitter has a width. It takes effect once; applying it again would undo the
// user's later drags.
void ContentView::applyKeptWidth() {
    if (keptWidthApplied_ || !isVisible() || splitter_->width() <= 0)
        return;
    keptWidthApplied_ = true;
    // With a splitter 1340 wide, a kept width of 260 and a handle of 5, the detail gets 1075. A
    // kept width of 0 or less leaves the sizes from the constructor.
    const int kept = Preferences::shared().sidebarWidth();
    if (kept > 0)
        splitter_->setSizes({kept, std::max(1, splitter_->width() - kept - splitter_->handleWidth())});
}

void ContentView::rebuildList() {
    // Emptying and refilling the list can change its current row, which must not reach the model
    // as a new selection.
    syncing_ = true;
    list_->clear();
    for (const auto& camera : model_.cameras()) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new CameraRow(camera);
        row->setContentsMargins(6, 0, 6, 0);
        // The height only: the row takes the list's width, however narrow the sidebar is, and
        // shortens its name and status to fit.
        item->setSizeHint(QSize(0, row->sizeHint().height()));
        // The row was made without a parent; from here on the list owns it and deletes it along
        // with its item.
        list_->setItemWidget(item, row);
    }
    // Comes after the loop, as the list takes its height from the rows.
    list_->fitRows();
    // Lowered before showSelection, which raises and lowers the flag itself. It is a plain flag,
    // not a count, so a nested use would end the guard too early.
    syncing_ = false;
    showSelection();
}

void ContentView::showSelection() {
    const std::shared_ptr<CameraModel> selected = selectedCamera();
    int index = -1;
    // Without a selected camera the loop does not run and the index stays -1. Comparing pointers
    // is enough, because the selected camera was taken from this same list.
    for (std::size_t i = 0; selected && i < model_.cameras().size(); ++i) {
        if (model_.cameras()[i] == selected) {
            index = static_cast<int>(i);
            break;
        }
    }
    syncing_ = true;
    // Qt keeps the current row and the selected rows apart, so both are cleared.
    if (index < 0) {
        list_->clearSelection();
        list_->setCurrentRow(-1);
    } else {
        list_->setCurrentRow(index);
    }
    syncing_ = false;
    for (int i = 0; i < list_->count(); ++i) {
        if (CameraRow* shown = row(i))
            shown->setSelected(i == index);
    }

    // Only the selected camera's changes feed the title. Without this, the links would pile up
    // with each pass through here, and a camera no longer selected would go on calling
    // updateTitle.
    disconnect(titleConnection_);
    if (selected)
        titleConnection_ =
            connect(selected.get(), &CameraModel::configChanged, this, &ContentView::updateTitle);
    // Set ahead of the early return below, so that the title is right even when the detail stays.
    updateTitle();

    // A move or an added camera rebuilds the rows but leaves the selected camera's detail, with
    // whatever state it has, in place.
    if (detail_ && detail_->camera() == selected)
        return;
    if (detail_) {
        // The old detail may be the sender of what changed the selection (the inspector's
        // "Remove Camera…"), so it goes once control has left it.
        detailStack_->removeWidget(detail_);
        // removeWidget leaves the old detail a child of the stack, so it has to be hidden until
        // the deferred deletion takes it.
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    if (selected) {
        detail_ = new CameraDetailView(model_, selected);
        detailStack_->addWidget(detail_);
        detailStack_->setCurrentWidget(detail_);
    } else {
        detailStack_->setCurrentWidget(emptyState_);
    }
    // Not sent when the detail stays. With nothing selected it can be sent with null several times
    // in a row, as on each rebuild of the list, so a receiver must accept repeats.
    Q_EMIT detailChanged(detail_);
}

// The set sorts the rows and drops duplicates: 3, 1, 3 is passed on as 1, 3. The list is not
// touched here; it follows once the model reports the change.
void ContentView::moveRows(const std::vector<int>& rows, int destination) {
    model_.moveCameras(std::set<int>(rows.begin(), rows.end()), destination);
}

void ContentView::updateTitle() {
    window()->setWindowTitle(title());
}

} // namespace velmora
