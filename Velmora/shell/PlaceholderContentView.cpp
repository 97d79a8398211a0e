/*
 * Builds a splitter with a sidebar on the left and a stack of detail pages on the right, and keeps
 * both in step with the application model. A click on a row only sets the model's selection; the
 * model's selectionChanged signal then leads to showSelection(), which marks the row and builds
 * the detail page. A change of the camera list refills the rows first and then takes the same
 * path. The rebuilding_ flag keeps row changes made by the code from being taken for clicks.
 */
#include "shell/PlaceholderContentView.h"

#include "model/AppModel.h"
#include "views/CameraRow.h"
#include "views/DetailState.h"
#include "views/PreviewView.h"
#include "views/StatusBar.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velmora {

PlaceholderContentView::PlaceholderContentView(AppModel& model, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), model_(model), openWindow_(std::move(openWindow)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(this);
    layout->addWidget(splitter);

    sidebar_ = new QWidget;
    sidebar_->setMinimumWidth(180);
    sidebar_->setMaximumWidth(400);
    auto* sidebarLayout = new QVBoxLayout(sidebar_);
    auto* camerasHeader = new QLabel(QStringLiteral("Cameras"));
    sidebarLayout->addWidget(camerasHeader);
    list_ = new QListWidget;
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebarLayout->addWidget(list_, 1);
    sidebarLayout->addWidget(new QLabel(QStringLiteral("Help")));
    for (const auto& [title, identifier] :
         {std::pair{QStringLiteral("Quick Start"), QStringLiteral("quick-start")},
          std::pair{QStringLiteral("Fix a Problem"), QStringLiteral("troubleshooter")}}) {
        auto* link = new QPushButton(title);
        link->setFlat(true);
        link->setStyleSheet(QStringLiteral("text-align: left;"));
        const QString id = identifier;
        connect(link, &QPushButton::clicked, this, [this, id] {
            if (openWindow_)
                openWindow_(id);
        });
        sidebarLayout->addWidget(link);
    }
    splitter->addWidget(sidebar_);

    detail_ = new QStackedWidget;
    auto* empty = new QLabel(QStringLiteral("No Camera Selected\nAdd a camera to start tracking."));
    empty->setAlignment(Qt::AlignCenter);
    detail_->addWidget(empty);
    splitter->addWidget(detail_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 750});

    // Row numbers index model_.cameras() directly, because rebuildList() adds one row per camera
    // in the same order. Row -1 means that no row is current, and the upper bound covers a list
    // that is briefly longer than the model's.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (rebuilding_ || row < 0 || row >= static_cast<int>(model_.cameras().size()))
            return;
        model_.setSelection(model_.cameras()[static_cast<std::size_t>(row)]->id());
    });
    connect(&model_, &AppModel::camerasChanged, this, &PlaceholderContentView::rebuildList);
    connect(&model_, &AppModel::selectionChanged, this, &PlaceholderContentView::showSelection);
    rebuildList();
}

void PlaceholderContentView::toggleSidebar() {
    sidebar_->setVisible(!sidebar_->isVisible());
}

// Clearing and filling the list can move the current row, which would write a wrong selection into
// the model; the flag holds that back. The new rows have no selection of their own, so
// showSelection() must follow.
void PlaceholderContentView::rebuildList() {
    rebuilding_ = true;
    list_->clear();
    for (const auto& camera : model_.cameras()) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new CameraRow(camera);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    rebuilding_ = false;
    showSelection();
}

void PlaceholderContentView::showSelection() {
    std::shared_ptr<CameraModel> selected;
    int row = -1;
    for (std::size_t i = 0; i < model_.cameras().size(); ++i) {
        if (model_.selection() && model_.cameras()[i]->id() == *model_.selection()) {
            selected = model_.cameras()[i];
            row = static_cast<int>(i);
            break;
        }
    }
    // The model is already right here, so marking its row must not set the selection again. With
    // nothing selected, row is still -1 and the mark is removed.
    rebuilding_ = true;
    list_->setCurrentRow(row);
    rebuilding_ = false;
    if (current_) {
        detail_->removeWidget(current_);
        // Deferred deletion lets a signal handler still running inside the old page finish first.
        current_->deleteLater();
        current_ = nullptr;
    }
    if (!selected) {
        // Index 0 is the "No Camera Selected" page, which the constructor adds first and which is
        // never removed.
        detail_->setCurrentIndex(0);
        return;
    }
    current_ = new QWidget;
    // The state is a child of the page and shared by its two views, so each newly built page
    // starts with a fresh one.
    auto* state = new DetailState(current_);
    auto* layout = new QVBoxLayout(current_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PreviewView(selected, state), 1);
    layout->addWidget(new StatusBar(selected, state));
    detail_->addWidget(current_);
    detail_->setCurrentWidget(current_);
}

} // namespace velmora
