/*
 * Shows one zone of a camera as a collapsible row and edits it. The editor keeps only the zone's
 * id: currentZone() looks the zone up in the camera's configuration, and edit() changes it there
 * through editZone(). refresh() copies the stored values into the controls, and is connected to
 * changes of camera information, position and overlay editing. Renaming can happen in the field or
 * in a sheet, and deletion is left to the callback given by the owner.
 */
#include "inspector/ZoneEditor.h"

#include "inspector/ConfigEdits.h"
#include "model/CameraModel.h"
#include "tracking/SettingLimits.h"
#include "viewstate/DetailState.h"
#include "widgets/DialRow.h"
#include "widgets/FormRows.h"
#include "widgets/NameSheet.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"
#include "widgets/ValueField.h"

#include "widgets/WrappingCheckBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Wide enough for the longest edge, a pan of -180.0°, in the field's font and style.
int edgeFieldWidth(QLineEdit& field) {
    constexpr int textMargin = 2; // what QLineEdit keeps between its frame and its text, each side
    // The style computes the full width from an option that describes the frame, so the frame
    // width has to be filled in before asking.
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.lineWidth = field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field);
    const QSize text(field.fontMetrics().horizontalAdvance(ValueField::formatOneDecimal(-180.0)) +
                         2 * textMargin,
                     field.fontMetrics().height());
    // 72 is the lower limit, so a small font does not make the fields narrower than that.
    return std::max(72, field.style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, &field).width());
}

} // namespace

namespace {

// Presets are whole numbers, so the limits are converted once; the stepper's clamping and the
// enabled state of its buttons share them.
constexpr int lowestPreset = static_cast<int>(SettingLimits::zonePreset.lowerBound);
constexpr int highestPreset = static_cast<int>(SettingLimits::zonePreset.upperBound);

// Cuts off the fraction towards zero: 2.9 gives "2". Infinity and NaN are handled first, because
// converting them to an integer is undefined.
QString wholePart(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

// Wraps a layout in a widget, so that a whole row can be hidden or given a tooltip. The widget
// owns the layout but has no parent until the caller places it.
QWidget* rowWidget(QLayout* layout) {
    auto* row = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    row->setLayout(layout);
    return row;
}

} // namespace

// The state pointer is used without a check and must stay valid as long as the editor. The delete
// callback must not be empty, since calling an empty std::function throws.
ZoneEditor::ZoneEditor(std::shared_ptr<CameraModel> camera, UUID zone, DetailState* state,
                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)), zone_(zone), state_(state),
      onDelete_(std::move(onDelete)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The label: disclosure arrow, the on/off toggle, the name over the summary.
    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    disclosure_ = new QToolButton;
    disclosure_->setObjectName(QStringLiteral("disclosure"));
    disclosure_->setAutoRaise(true);
    disclosure_->setAccessibleName(QStringLiteral("Show or hide the zone's settings"));
    connect(disclosure_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    label->addWidget(disclosure_, 0, Qt::AlignTop);
    enabled_ = new QCheckBox;
    enabled_->setObjectName(QStringLiteral("zoneEnabled"));
    // The box has already flipped itself when clicked arrives. The refresh then shows what the
    // model holds after the edit.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
        edit([on](Zone& z) { z.enabled = on; });
        refresh();
    });
    label->addWidget(enabled_, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    nameLabel_ = new QLabel;
    nameLabel_->setObjectName(QStringLiteral("zoneName"));
    nameLabel_->setTextFormat(Qt::PlainText);
    // A label has no double-click signal, so eventFilter() watches for it and opens the rename
    // sheet.
    nameLabel_->installEventFilter(this);
    lines->addWidget(nameLabel_);
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("zoneSummary"));
    summary_->setTextFormat(Qt::PlainText);
    setSecondaryStyle(summary_);
    lines->addWidget(summary_);
    label->addLayout(lines, 1);
    column->addLayout(label);

    // The content, shown while open.
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("zoneContent"));
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(22, 0, 0, 0);
    contentLayout_->setSpacing(10);

    // The handler below uses textEdited, which is emitted for typing but not for setText(), so
    // refresh() can fill the field without writing the name back.
    nameField_ = new QLineEdit;
    nameField_->setObjectName(QStringLiteral("zoneNameField"));
    nameField_->setAccessibleName(QStringLiteral("Name"));
    // Every keystroke is written; clashing names are only warned about by the rename sheet.
    connect(nameField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](Zone& z) { z.name = text.toStdString(); }); });
    contentLayout_->addWidget(rowWidget(labeledRow(QStringLiteral("Name"), nameField_)));

    // Preset: a stepper while the camera reports no presets, else a picker of them.
    auto* stepper = new QHBoxLayout;
    stepperLabel_ = new QLabel;
    stepperLabel_->setObjectName(QStringLiteral("presetStepperLabel"));
    stepperLabel_->setTextFormat(Qt::PlainText);
    stepper->addWidget(stepperLabel_);
    stepper->addStretch(1);
    stepDown_ = new QToolButton;
    stepDown_->setObjectName(QStringLiteral("presetDown"));
    stepDown_->setText(QStringLiteral("−"));
    stepDown_->setAccessibleName(QStringLiteral("Decrement"));
    stepUp_ = new QToolButton;
    stepUp_->setObjectName(QStringLiteral("presetUp"));
    stepUp_->setText(QStringLiteral("+"));
    stepUp_->setAccessibleName(QStringLiteral("Increment"));
    stepper->setSpacing(0);
    stepper->addWidget(stepDown_);
    stepper->addWidget(stepUp_);
    // The buttons are disabled at the limits by refreshPresetChoice(), and the clamp holds the
    // range regardless. It also brings a stored number from outside the range back to the nearest
    // limit.
    connect(stepDown_, &QToolButton::clicked, this, [this] {
        edit([](Zone& z) { z.preset = std::clamp(z.preset - 1, lowestPreset, highestPreset); });
    });
    connect(stepUp_, &QToolButton::clicked, this, [this] {
        edit([](Zone& z) { z.preset = std::clamp(z.preset + 1, lowestPreset, highestPreset); });
    });
    stepperRow_ = rowWidget(stepper);
    stepperRow_->setObjectName(QStringLiteral("presetStepperRow"));
    contentLayout_->addWidget(stepperRow_);

    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("presetPicker"));
    picker_->setAccessibleName(QStringLiteral("Preset"));
    // activated reports the user's choices only; the preset number is in the item data, as the
    // index says nothing about it.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const int preset = picker_->itemData(index).toInt();
        edit([preset](Zone& z) { z.preset = preset; });
    });
    pickerRow_ = rowWidget(labeledRow(QStringLiteral("Preset"), picker_));
    pickerRow_->setObjectName(QStringLiteral("presetPickerRow"));
    contentLayout_->addWidget(pickerRow_);

    dwell_ = new DialRow(
        QStringLiteral("Dwell time"), {0, 60}, QStringLiteral("s"), false,
        QStringLiteral("How long the subject must stay in the zone before the camera moves to the "
                       "preset."));
    dwell_->setObjectName(QStringLiteral("dwell"));
    connect(dwell_, &DialRow::valueEdited, this,
            [this](double v) { edit([v](Zone& z) { z.dwellTime = v; }); });
    contentLayout_->addWidget(dwell_);
    // Called at this point so that the first dial is appended between the dwell time and the zoom
    // check box. Later calls swap it in the same place.
    makeMoveDial(camera_->info().presetTimeRange);

    restoreZoom_ = new WrappingCheckBox(QStringLiteral("Return to the earlier zoom when tracking resumes"));
    restoreZoom_->setObjectName(QStringLiteral("restoreZoom"));
    connect(restoreZoom_, &QCheckBox::clicked, this, [this](bool on) {
        edit([on](Zone& z) { z.restoreZoom = on; });
        refresh();
    });
    contentLayout_->addWidget(restoreZoom_);

    adjust_ = new QPushButton;
    adjust_->setObjectName(QStringLiteral("adjustOnPicture"));
    adjust_->setToolTip(QStringLiteral("Turns Edit Overlays on or off. While it is on, drag the zone in the "
                                       "picture to move it, or its edges to resize it."));
    // Overlay editing belongs to the shared detail state and not to this zone; the button's text
    // follows through editOverlaysChanged.
    connect(adjust_, &QPushButton::clicked, this,
            [this] { state_->setEditOverlays(!state_->editOverlays()); });
    auto* adjustRow = new QHBoxLayout;
    adjustRow->addWidget(adjust_);
    adjustRow->addStretch(1);
    contentLayout_->addWidget(rowWidget(adjustRow));

    // This order is the order on screen. The edges_ array is indexed by the enumeration value
    // instead, so the rows can be rearranged freely.
    const std::array<std::pair<Edge, QString>, 4> edges{{
        {Edge::left, QStringLiteral("Left edge (pan)")},
        {Edge::right, QStringLiteral("Right edge (pan)")},
        {Edge::bottom, QStringLiteral("Bottom edge (tilt)")},
        {Edge::top, QStringLiteral("Top edge (tilt)")},
    }};
    for (const auto& [edge, title] : edges) {
        auto* field = new ValueField(title, 1);
        field->setObjectName(edgeFieldName(edge));
        field->setFormatter(&ValueField::formatOneDecimal);
        field->setToolTip(QStringLiteral("Direction from the camera, in degrees."));
        field->setFixedWidth(edgeFieldWidth(*field));
        edges_[std::size_t(edge)] = field;
        // The edge is captured by an explicit copy, because a structured binding cannot be
        // captured by name before C++20. The edit receives the raw number, and setEdge() limits it
        // against the opposite edge.
        connect(field, &ValueField::valueCommitted, this,
                [this, edge = edge](double typed) { edit([&](Zone& z) { setEdge(z, edge, typed); }); });
        QWidget* row = rowWidget(labeledRow(title, field));
        row->setToolTip(field->toolTip());
        contentLayout_->addWidget(row);
    }

    delete_ = new QPushButton(QStringLiteral("Delete Zone"));
    delete_->setObjectName(QStringLiteral("deleteZone"));
    QPalette destructive = delete_->palette();
    destructive.setColor(QPalette::ButtonText, alertTextColor());
    delete_->setPalette(destructive);
    // Goes through a lambda so that the button's checked argument is not passed to the callback.
    connect(delete_, &QPushButton::clicked, this, [this] { onDelete_(); });
    auto* deleteRow = new QHBoxLayout;
    deleteRow->addWidget(delete_);
    deleteRow->addStretch(1);
    contentLayout_->addWidget(rowWidget(deleteRow));
    column->addWidget(content_);

    connect(camera_.get(), &CameraModel::infoChanged, this, &ZoneEditor::refresh);
    connect(camera_.get(), &CameraModel::hasPositionChanged, this, &ZoneEditor::refresh);
    connect(state_, &DetailState::editOverlaysChanged, this, &ZoneEditor::refresh);
    // The zone starts closed. This call also gives the disclosure button its first icon, and
    // refresh() then fills in the values.
    setExpanded(false);
    refresh();
}

// Gives each field a fixed object name that does not depend on its visible title.
QString ZoneEditor::edgeFieldName(Edge edge) {
    switch (edge) {
    case Edge::left:
        return QStringLiteral("leftEdge");
    case Edge::right:
        return QStringLiteral("rightEdge");
    case Edge::bottom:
        return QStringLiteral("bottomEdge");
    case Edge::top:
        return QStringLiteral("topEdge");
    }
    return QString();
}

// Searches by id on every call and returns a copy, so the editor keeps working when zones are
// reordered or replaced. The result is empty once the zone has been removed, and callers must
// check for that.
std::optional<Zone> ZoneEditor::currentZone() const {
    for (const Zone& zone : camera_->config().zones) {
        if (zone.id == zone_)
            return zone;
    }
    return std::nullopt;
}

// The template is defined here and not in the header, so it can be used only within this source
// file.
template <typename Edit> void ZoneEditor::edit(Edit&& change) {
    editZone(*camera_, zone_, std::forward<Edit>(change));
}

// Changes the view only; whether a zone is open is not written to the configuration.
void ZoneEditor::setExpanded(bool expanded) {
    expanded_ = expanded;
    content_->setVisible(expanded);
    disclosure_->setIcon(
        symbolIcon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
}

// A dial gets its range and help text when it is constructed, so another range means a new row.
// The new dial has no value of its own yet: the caller sets it afterwards, as refresh() does.
void ZoneEditor::makeMoveDial(ClosedRange<double> range) {
    auto* dial =
        new DialRow(QStringLiteral("Move time"), range, QStringLiteral("s"), false, moveTimeHelp(range));
    dial->setObjectName(QStringLiteral("moveTime"));
    connect(dial, &DialRow::valueEdited, this, [this](double v) { edit([v](Zone& z) { z.moveTime = v; }); });
    // The first call, from the constructor, has no old row to replace and appends the dial.
    if (move_) {
        // replaceWidget() hands back the old layout item, which the caller must delete; the old
        // widget itself is untouched by that.
        delete contentLayout_->replaceWidget(move_, dial); // the old row's layout item
        // Hidden at once, because deleteLater() waits for the event loop and the old row would
        // otherwise stay visible over the content until then.
        move_->hide();
        move_->deleteLater();
    } else {
        contentLayout_->addWidget(dial);
    }
    move_ = dial;
    // Remembered so that refresh() can tell when the camera reports a different range.
    moveRange_ = range;
}

// Does nothing when the zone no longer exists, which leaves the controls as they were. Setting the
// check boxes from here does not store anything, since their handlers listen to clicked, which
// setChecked() does not emit.
void ZoneEditor::refresh() {
    const std::optional<Zone> zone = currentZone();
    if (!zone)
        return;
    enabled_->setChecked(zone->enabled);
    enabled_->setAccessibleName(QString::fromStdString(zone->name));
    nameLabel_->setText(QString::fromStdString(zone->name));
    summary_->setText(summary(*zone));
    // Setting the text moves the cursor to the end. Skipping equal text lets the user type in the
    // middle of a name while refreshes arrive.
    if (nameField_->text() != QString::fromStdString(zone->name))
        nameField_->setText(QString::fromStdString(zone->name));
    refreshPresetChoice(*zone);
    dwell_->setValue(zone->dwellTime);
    const ClosedRange<double> range = camera_->info().presetTimeRange;
    // Must come before the value is set below: a rebuilt dial would otherwise stay without the
    // zone's move time.
    if (moveRange_ != range)
        makeMoveDial(range);
    move_->setValue(zone->moveTime);
    restoreZoom_->setChecked(zone->restoreZoom);
    adjust_->setText(state_->editOverlays() ? QStringLiteral("Done Adjusting")
                                            : QStringLiteral("Adjust on Picture"));
    // The button is available only while the camera has a position.
    adjust_->setEnabled(camera_->hasPosition());
    // Left and bottom are the lower bounds of pan and tilt, right and top the upper ones, the same
    // mapping as in setEdge().
    edges_[std::size_t(Edge::left)]->setValue(zone->panMin);
    edges_[std::size_t(Edge::right)]->setValue(zone->panMax);
    edges_[std::size_t(Edge::bottom)]->setValue(zone->tiltMin);
    edges_[std::size_t(Edge::top)]->setValue(zone->tiltMax);
}

// Shows either the stepper or the picker, but updates both, so the hidden one is already correct
// when the camera starts or stops reporting presets.
void ZoneEditor::refreshPresetChoice(const Zone& zone) {
    const CameraInfo& info = camera_->info();
    const bool stepper = info.presets.empty();
    stepperRow_->setVisible(stepper);
    pickerRow_->setVisible(!stepper);
    stepperLabel_->setText(QStringLiteral("Preset ") + QString::number(zone.preset));
    stepDown_->setEnabled(zone.preset > lowestPreset);
    stepUp_->setEnabled(zone.preset < highestPreset);

    const std::vector<std::pair<int, QString>> items = presetItems(info, zone.preset);
    // Clearing and refilling the picker changes its current index, which should not be announced
    // as a change.
    const QSignalBlocker block(picker_);
    bool same = picker_->count() == int(items.size());
    // Compares numbers and titles and rebuilds only on a difference, so an open list is not
    // emptied while the user is choosing.
    for (int i = 0; same && i < picker_->count(); ++i)
        same = picker_->itemData(i).toInt() == items[std::size_t(i)].first &&
               picker_->itemText(i) == items[std::size_t(i)].second;
    if (!same) {
        picker_->clear();
        for (const auto& [number, title] : items)
            picker_->addItem(title, number);
    }
    // The zone's preset is found even if the camera does not report it, because presetItems() adds
    // an entry for it.
    picker_->setCurrentIndex(picker_->findData(zone.preset));
}

// Lists the reported presets, plus the zone's own when it is not among them. With 1 named "Wide",
// 2 unnamed and the zone set to 5, the titles are "1 – Wide", "Preset 2" and "Preset 5 (not
// registered)". Without the last entry the picker could not show the stored value.
std::vector<std::pair<int, QString>> ZoneEditor::presetItems(const CameraInfo& info, int zonePreset) {
    std::vector<std::pair<int, QString>> items;
    for (const auto& [number, name] : info.presets) {
        items.emplace_back(number, name.empty() ? QStringLiteral("Preset ") + QString::number(number)
                                                : QString::number(number) + QStringLiteral(" – ") +
                                                      QString::fromStdString(name));
    }
    if (!info.presets.contains(zonePreset))
        items.emplace_back(zonePreset, QStringLiteral("Preset ") + QString::number(zonePreset) +
                                           QStringLiteral(" (not registered)"));
    return items;
}

QString ZoneEditor::summary(const Zone& zone) {
    return QStringLiteral("Preset ") + QString::number(zone.preset) + QStringLiteral(" after ") +
           ValueField::format(zone.dwellTime, 1) + QStringLiteral(" s, over ") +
           ValueField::format(zone.moveTime, 1) + QStringLiteral(" s");
}

// Fractions of the limits are cut off, not rounded: a range of 1 to 60.9 reads as "1–60 seconds".
QString ZoneEditor::moveTimeHelp(ClosedRange<double> range) {
    return QStringLiteral("How long the move to the preset takes. The camera accepts ") +
           wholePart(range.lowerBound) + QStringLiteral("–") + wholePart(range.upperBound) +
           QStringLiteral(" seconds.");
}

// Moves one edge and stops it half a degree short of the opposite one, which stays where it is.
// With panMax at 20, typing 30 as the left edge stores 19.5, while typing -10 stores -10. With
// panMin at -5, typing -20 as the right edge stores -4.5. Only the opposite edge limits the value
// here.
void ZoneEditor::setEdge(Zone& zone, Edge edge, double typed) {
    constexpr double gap = 0.5;
    switch (edge) {
    case Edge::left:
        zone.panMin = std::min(typed, zone.panMax - gap);
        break;
    case Edge::right:
        zone.panMax = std::max(typed, zone.panMin + gap);
        break;
    case Edge::bottom:
        zone.tiltMin = std::min(typed, zone.tiltMax - gap);
        break;
    case Edge::top:
        zone.tiltMax = std::max(typed, zone.tiltMin + gap);
        break;
    }
}

// Compares trimmed names without regard to case, so "stage " clashes with "Stage". The zone itself
// is skipped, or keeping its own name would count as a clash. The message quotes the name as
// typed.
std::optional<QString> ZoneEditor::zoneNameConflict(const std::vector<Zone>& zones, const UUID& self,
                                                    const QString& name) {
    const QString wanted = trimmedName(name);
    for (const Zone& zone : zones) {
        if (zone.id == self)
            continue;
        if (trimmedName(QString::fromStdString(zone.name)).compare(wanted, Qt::CaseInsensitive) == 0)
            return QStringLiteral("This camera already has a zone called “") + name +
                   QStringLiteral(
                       "”. A Companion button using that name would only reach the first of them.");
    }
    return std::nullopt;
}

// Reads the zones at each call, so a zone added or renamed while the sheet is open is taken into
// account.
std::optional<QString> ZoneEditor::zoneNameConflict(const QString& name) const {
    return zoneNameConflict(camera_->config().zones, zone_, name);
}

void ZoneEditor::renameZone(const QString& name) {
    edit([&](Zone& z) { z.name = name.toStdString(); });
}

// Opens the sheet with the current name and returns it, or returns null when the zone is gone. A
// clash only changes what the sheet offers: the name can still be used.
NameSheet* ZoneEditor::rename() {
    const std::optional<Zone> zone = currentZone();
    if (!zone)
        return nullptr;
    // Set while the sheet is open and cleared by finished, whether the user accepts or cancels.
    renaming_ = true;
    NameSheet* sheet = NameSheet::present(
        this, QStringLiteral("Rename Zone"),
        QStringLiteral(
            "The name is shown in the picture and the status line, and used to address the zone from "
            "Companion."),
        QStringLiteral("Rename"), QStringLiteral("Use Anyway"), QString::fromStdString(zone->name),
        [this](const QString& name) { return zoneNameConflict(name); },
        [this](const QString& name) { renameZone(name); });
    connect(sheet, &QDialog::finished, this, [this] { renaming_ = false; });
    return sheet;
}

// The caller decides how long the menu lives; otherwise it goes with its parent.
QMenu* ZoneEditor::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Rename…")), &QAction::triggered, this, [this] { rename(); });
    const std::optional<Zone> zone = currentZone();
    // The wording is fixed when the menu is made, while the action flips whatever value the zone
    // has when it is chosen. A missing zone counts as off.
    const bool on = zone && zone->enabled;
    connect(menu->addAction(on ? QStringLiteral("Turn Off") : QStringLiteral("Turn On")), &QAction::triggered,
            this, [this] { edit([](Zone& z) { z.enabled = !z.enabled; }); });
    connect(menu->addAction(QStringLiteral("Delete Zone")), &QAction::triggered, this,
            [this] { onDelete_(); });
    return menu;
}

void ZoneEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // A new menu is made for each request, so it has to delete itself on closing or they would
    // pile up under the editor.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the menu must outlive this function and cannot be a local
    // object.
    menu->popup(event->globalPos());
    event->accept();
}

// Returning true consumes the double-click. All other events go on to the label as usual.
bool ZoneEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameLabel_ && event->type() == QEvent::MouseButtonDblClick) {
        rename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
