#include "inspector/ControlsView.h"

#include "inspector/CameraTab.h"
#include "inspector/ConfigEdits.h"
#include "inspector/FramingTab.h"
#include "inspector/MotionTab.h"
#include "inspector/SetupPresetsSection.h"
#include "inspector/ZonesTab.h"
#include "model/AppModel.h"
#include "model/CameraModel.h"
#include "viewstate/DetailState.h"
#include "viewstate/Preferences.h"
#include "widgets/NameSheet.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// The form scrolls up and down only, so it asks for the width its rows need: a plain scroll area
// would let the column squeeze it and cut off the rows' right-hand side.
class VerticalForm : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The widest the rows of any tab shown so far asked for: switching to a narrower tab does not
    // let the column shrink, so going back and forth between tabs never resizes the window.
    QSize minimumSizeHint() const override {
        QSize size = QScrollArea::minimumSizeHint();
        if (const QWidget* content = widget())
            widest_ = std::max(widest_, content->minimumSizeHint().width() +
                                            verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
        size.setWidth(std::max(size.width(), widest_));
        return size;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The rows asked for another size (a zone editor opened, a row appeared).
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    mutable int widest_ = 0;
};

} // namespace

ControlsView::ControlsView(AppModel& model, std::shared_ptr<CameraModel> camera, DetailState* state,
                           QWidget* parent)
    : QWidget(parent), model_(model), camera_(std::move(camera)),
      state_(state ? state : new DetailState(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(8);
    QStringList titles;
    for (InspectorTab tab : allInspectorTabs)
        titles << title(tab);
    // The picker's label is for screen readers only; the segments fill with the dark blue accent.
    tabPicker_ = new SegmentedPicker(QStringLiteral("Settings group"), titles, this);
    tabPicker_->setObjectName(QStringLiteral("tabPicker"));
    header->addWidget(tabPicker_, 1, Qt::AlignVCenter);
    hideButton_ = new QToolButton(this);
    hideButton_->setObjectName(QStringLiteral("hideInspector"));
    hideButton_->setIcon(symbolIcon(QStringLiteral("sidebar.trailing")));
    hideButton_->setAutoRaise(true);
    hideButton_->setToolTip(QStringLiteral("Hide the settings"));
    hideButton_->setAccessibleName(QStringLiteral("Hide Settings"));
    header->addWidget(hideButton_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    form_ = new VerticalForm(this);
    form_->setObjectName(QStringLiteral("inspectorForm"));
    form_->setWidgetResizable(true);
    form_->setFrameShape(QFrame::NoFrame);
    form_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window background laid under the column shows through the form.
    form_->viewport()->setAutoFillBackground(false);
    form_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    column->addWidget(form_, 1);

    connect(tabPicker_, &SegmentedPicker::segmentChosen, this, [](int index) {
        if (index >= 0 && index < int(allInspectorTabs.size()))
            setTab(allInspectorTabs[std::size_t(index)]);
    });
    // Hiding changes nothing else: the tab and every setting stay as they are.
    connect(hideButton_, &QToolButton::clicked, this, [] { Preferences::shared().setShowInspector(false); });
    connect(&Preferences::shared(), &Preferences::inspectorTabChanged, this, &ControlsView::showTab);
    showTab();
}

ControlsView::~ControlsView() {
    // The sections first, while the camera is surely still here: a held arrow of the manual pad
    // sends its stop as it goes.
    delete form_->takeWidget();
}

InspectorTab ControlsView::tab() {
    return inspectorTabFromRawValue(Preferences::shared().inspectorTab()).value_or(InspectorTab::motion);
}

void ControlsView::setTab(InspectorTab tab) {
    Preferences::shared().setInspectorTab(rawValue(tab));
}

void ControlsView::showTab() {
    const InspectorTab current = tab();
    const auto index =
        std::find(allInspectorTabs.begin(), allInspectorTabs.end(), current) - allInspectorTabs.begin();
    tabPicker_->setCurrentIndex(int(index));
    if (shownTab_ == current)
        return;
    shownTab_ = current;

    if (QWidget* old = form_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(12, 4, 12, 16);
    layout->setSpacing(18);
    switch (current) {
    case InspectorTab::motion:
        layout->addWidget(new SetupPresetsSection(*this));
        layout->addWidget(new MotionTab(*this));
        break;
    case InspectorTab::framing:
        layout->addWidget(new FramingTab(*this));
        break;
    case InspectorTab::zones:
        layout->addWidget(new ZonesTab(*this));
        break;
    case InspectorTab::camera:
        layout->addWidget(new CameraTab(*this));
        break;
    }
    layout->addStretch(1);
    form_->setWidget(content_);
    form_->updateGeometry();
}

ControlsView::LostChoice ControlsView::lostChoice(const TrackingSettings& settings) {
    if (settings.lostPreset)
        return LostChoice::preset;
    if (settings.pursueWhenLost)
        return LostChoice::pursue;
    return LostChoice::stay;
}

void ControlsView::setLostChoice(LostChoice choice) {
    // Two edits, each a change of its own for the camera model.
    editSettings(*camera_, [&](TrackingSettings& s) { s.pursueWhenLost = choice == LostChoice::pursue; });
    editSettings(*camera_, [&](TrackingSettings& s) {
        if (choice != LostChoice::preset) {
            s.lostPreset.reset();
        } else if (!s.lostPreset) {
            const std::map<int, std::string>& presets = camera_->info().presets;
            s.lostPreset = presets.empty() ? 1 : presets.begin()->first;
        }
    });
}

QString ControlsView::presetLabel(const CameraInfo& info, int preset) {
    const auto found = info.presets.find(preset);
    if (found != info.presets.end() && !found->second.empty())
        return QString::number(preset) + QStringLiteral(": ") + QString::fromStdString(found->second);
    return QStringLiteral("Preset ") + QString::number(preset);
}

QString ControlsView::presetLabel(int preset) const {
    return presetLabel(camera_->info(), preset);
}

std::vector<SettingsPreset> ControlsView::ownPresets() const {
    std::vector<SettingsPreset> own;
    for (SettingsPreset& preset : model_.presets().settingsPresets(*camera_)) {
        if (preset.cameraHost)
            own.push_back(std::move(preset));
    }
    return own;
}

std::optional<QString> ControlsView::presetNameConflict(const std::vector<SettingsPreset>& own,
                                                        const QString& name) {
    const QString wanted = trimmedName(name);
    for (const SettingsPreset& preset : own) {
        if (trimmedName(QString::fromStdString(preset.name)).compare(wanted, Qt::CaseInsensitive) == 0)
            return QStringLiteral("This camera already has a preset called “") + name +
                   QStringLiteral("”. Saving replaces it.");
    }
    return std::nullopt;
}

std::optional<QString> ControlsView::presetNameConflict(const QString& name) const {
    return presetNameConflict(ownPresets(), name);
}

void ControlsView::savePreset(const QString& name) {
    model_.presets().saveSettingsPreset(name.toStdString(), *camera_);
}

} // namespace velmora
