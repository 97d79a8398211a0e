/*
 * Shows the presets stored on a camera as a collapsible list under a header with the move time, a
 * reload button and the live readout. Signals from the camera model and the shared preferences
 * lead to refresh(), which derives the texts, visibility, rows and header arrangement from the
 * current state. User actions go the other way: they write a preference or start a coroutine on
 * the model, and the panel follows when the change is signalled back. The coroutines can outlast
 * the widget, so they hold the camera themselves and reach the panel through a guarded pointer.
 */
#include "views/PositionPresets.h"
#include "widgets/Spinner.h"

#include "model/CameraModel.h"
#include "views/LiveReadout.h"
#include "views/MainTask.h"
#include "viewstate/Preferences.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"
#include "widgets/ValueField.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// The margins and the gap are used both by the layout and by the width sums in oneRowWidth() and
// minimumSizeHint(); the two must agree, or the header would stack at the wrong width.
constexpr int headerSideMargin = 14;
constexpr int headerVerticalMargin = 8;
// Between the controls and the readout in one row (the layout's spacing and a little more).
constexpr int oneRowGap = 16;
constexpr int presetStackSpacing = 4;

// Takes the shared pointer by value, so the coroutine keeps the camera alive until the move
// command is done, even if the panel is closed meanwhile.
asio::awaitable<void> recallTask(std::shared_ptr<CameraModel> camera, int preset, double seconds) {
    co_await camera->recallPreset(preset, seconds);
}

asio::awaitable<void> reloadTask(std::shared_ptr<CameraModel> camera, std::function<void()> done) {
    try {
        co_await camera->reloadPresets();
    } catch (...) {
        // A failure shows as the camera's error, not here.
    }
    // Placed after the try block so that it runs after a failure too; otherwise the panel would
    // stay in its reloading state and refuse further reloads.
    done();
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    // Worked out once from the palette the label has when it is created.
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(palette);
    return label;
}

} // namespace

// Creates all the widgets first, then connects the signals, and fills the panel last, because
// refresh() touches nearly every widget made here.
PositionPresets::PositionPresets(std::shared_ptr<CameraModel> camera, QWidget* parent)
    : QWidget(parent), camera_(std::move(camera)) {
    setFont(calloutFont());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The controls on the left and the readout on the right, in one row when the width allows;
    // else the readout goes under the controls, so that a narrow column shows both whole.
    header_ = new QBoxLayout(QBoxLayout::LeftToRight);
    header_->setContentsMargins(headerSideMargin, headerVerticalMargin, headerSideMargin,
                                headerVerticalMargin);
    header_->setSpacing(oneRowGap);
    controls_ = new QHBoxLayout;
    controls_->setSpacing(8);
    expand_ = new QToolButton(this);
    expand_->setObjectName(QStringLiteral("expand"));
    expand_->setAutoRaise(true);
    expand_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    expand_->setToolTip(QStringLiteral(
        "The pan/tilt/zoom presets stored on the camera itself. Going to one turns tracking off."));
    controls_->addWidget(expand_);

    // The move time takes no room while it is hidden: the header stacks instead of widening the
    // window when it appears.
    moveTimeLabel_ = secondaryLabel(QStringLiteral("Move time"), this);
    controls_->addWidget(moveTimeLabel_);
    moveTimeField_ = new ValueField(QStringLiteral("Move time"), 1, this);
    moveTimeField_->setObjectName(QStringLiteral("moveTime"));
    controls_->addWidget(moveTimeField_);
    moveTimeUnit_ = secondaryLabel(QStringLiteral("s"), this);
    controls_->addWidget(moveTimeUnit_);

    reload_ = new QToolButton(this);
    reload_->setObjectName(QStringLiteral("reload"));
    reload_->setAutoRaise(true);
    reload_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    reload_->setToolTip(QStringLiteral("Reload the preset list from the camera"));
    reload_->setAccessibleName(QStringLiteral("Reload Presets"));
    controls_->addWidget(reload_);
    spinner_ = new Spinner(this);
    spinner_->hide();
    controls_->addWidget(spinner_);
    // Takes up the spare width, so that the controls stay packed to the left.
    controls_->addStretch(1);
    header_->addLayout(controls_);

    readout_ = new LiveReadout(camera_, this);
    readout_->setObjectName(QStringLiteral("readout"));
    header_->addWidget(readout_);
    column->addLayout(header_);

    listArea_ = new QWidget(this);
    listArea_->setObjectName(QStringLiteral("presetList"));
    auto* listColumn = new QVBoxLayout(listArea_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* divider = new QFrame(listArea_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    listColumn->addWidget(divider);
    scroll_ = new QScrollArea(listArea_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // The scroll area takes ownership of rows_, which was made without a parent. Its layout has to
    // be set before this call, or Qt would not show the contents properly.
    scroll_->setWidget(rows_);
    listColumn->addWidget(scroll_, 1);
    // The area's own resize, show and hide events are the source of measuredHeightChanged.
    listArea_->installEventFilter(this);
    column->addWidget(listArea_, 1);
    // Takes the height left over when the list has a fixed height. In fit mode the list's stretch
    // of 1 wins over this 0.
    column->addStretch(0);

    Preferences& prefs = Preferences::shared();
    // The click just flips the shared preference; its change signal then refreshes this panel and
    // whatever else listens to it.
    connect(expand_, &QToolButton::clicked, &prefs,
            [&prefs] { prefs.setCameraPresetsExpanded(!prefs.cameraPresetsExpanded()); });
    connect(moveTimeField_, &ValueField::valueCommitted, this, &PositionPresets::setMoveTime);
    connect(reload_, &QToolButton::clicked, this, &PositionPresets::reload);
    connect(&prefs, &Preferences::cameraPresetsExpandedChanged, this, &PositionPresets::refresh);
    connect(&prefs, &Preferences::presetRecallTimeChanged, this, &PositionPresets::refresh);
    connect(&prefs, &Preferences::presetListHeightChanged, this, &PositionPresets::applyListHeight);
    CameraModel* model = camera_.get();
    connect(model, &CameraModel::infoChanged, this, &PositionPresets::refresh);
    connect(model, &CameraModel::connectionChanged, this, &PositionPresets::refresh);
    applyListHeight();
    refresh();
}

QString PositionPresets::headerTitle() const {
    // Checked before the count, so that presets still held from an earlier connection are not
    // announced while the camera is away.
    if (camera_->connection() != ConnectionStatus::connected)
        return QStringLiteral("Position presets: camera not connected");
    const std::size_t count = camera_->info().presets.size();
    if (count == 0)
        return QStringLiteral("No position presets on this camera");
    if (count == 1)
        return QStringLiteral("1 position preset");
    // The locale groups the digits, so 1200 reads "1,200" in English.
    return QLocale().toString(qulonglong(count)) + QStringLiteral(" position presets");
}

double PositionPresets::moveTime() const {
    return Preferences::shared().presetRecallTime();
}

void PositionPresets::setMoveTime(double seconds) {
    // With a shortest move of 0.5, a typed 0.1 is stored as 0.5 and a typed 45 as 30. The outer
    // min means that 30 holds even if the camera's shortest move were longer.
    const double shortest = camera_->info().presetTimeRange.lowerBound;
    Preferences::shared().setPresetRecallTime(std::min(30.0, std::max(shortest, seconds)));
    // Written back here because the stored value may be unchanged, as when 45 is typed while 30 is
    // stored; without a change signal the field would go on showing 45.
    moveTimeField_->setValue(moveTime());
}

void PositionPresets::reload() {
    if (reloading_)
        return;
    // Set before the task starts, so that a second press is already turned away by the check
    // above.
    setReloading(true);
    // The panel may be deleted while the camera answers. The guarded pointer is null by then and
    // the callback does nothing.
    QPointer<PositionPresets> self(this);
    startMainTask(reloadTask(camera_, [self] {
        if (self)
            self->setReloading(false);
    }));
}

void PositionPresets::setReloading(bool reloading) {
    reloading_ = reloading;
    refresh();
}

void PositionPresets::recall(int preset) {
    // The move time as it is at the press.
    startMainTask(recallTask(camera_, preset, moveTime()));
}

void PositionPresets::applyListHeight() {
    // Zero is a fixed height too; fit mode needs a negative value. A stored 180.4 gives a fixed
    // 180 pixels.
    const double height = Preferences::shared().presetListHeight();
    if (height >= 0) {
        listArea_->setFixedHeight(qRound(height));
        listArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        // setFixedHeight() sets both the minimum and the maximum, so both have to be released
        // before the area can grow again.
        listArea_->setMinimumHeight(0);
        listArea_->setMaximumHeight(QWIDGETSIZE_MAX);
        listArea_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    refresh();
}

// Rebuilds the visible state from scratch rather than applying a difference, so it can be called
// after any change and in any order of signals.
void PositionPresets::refresh() {
    const Preferences& prefs = Preferences::shared();
    const bool expanded = prefs.cameraPresetsExpanded();
    const bool connected = camera_->connection() == ConnectionStatus::connected;
    const bool hasPresets = !camera_->info().presets.empty();

    expand_->setText(headerTitle());
    expand_->setIcon(symbolIcon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    // The three widgets have different classes; the casts give the braced list a single element
    // type.
    for (QWidget* w : {static_cast<QWidget*>(moveTimeLabel_), static_cast<QWidget*>(moveTimeField_),
                       static_cast<QWidget*>(moveTimeUnit_)})
        w->setVisible(expanded && hasPresets);
    moveTimeField_->setValue(moveTime());
    // The button and the spinner stand in for each other, so one of the two shows at any time.
    reload_->setVisible(!reloading_);
    spinner_->setVisible(reloading_);
    reload_->setEnabled(!reloading_ && connected);

    // The area holds its height also while collapsed (a fixed one, or in fit mode what is left
    // under the picture), so the height reported is the one the panel shows and a drag of the
    // resize handle grows from it; the list itself shows only expanded.
    for (int i = 0; i < listArea_->layout()->count(); ++i)
        if (QWidget* child = listArea_->layout()->itemAt(i)->widget())
            child->setVisible(expanded);
    rebuildList();
    // The controls' width changed with what they show; the layout would learn it only when it
    // next runs.
    controls_->invalidate();
    arrangeHeader(width());
}

// The width the header needs without stacking: controls of 300 and a readout of 200 need 28 + 300
// + 16 + 200 = 544. Hidden controls take no part in the size hint, so showing the move time raises
// the sum.
int PositionPresets::oneRowWidth() const {
    return 2 * headerSideMargin + controls_->sizeHint().width() + oneRowGap + readout_->width();
}

void PositionPresets::arrangeHeader(int width) {
    // A width of zero, before the first layout, does not count as narrow. The limit uses oneRowGap
    // and not the layout's current spacing, so stacking does not shift the limit and make the
    // header flip back and forth.
    const bool stack = width > 0 && width < oneRowWidth();
    // updateGeometry() below can cause another resize that ends up here; stopping when nothing
    // changes ends that round.
    if (stack == stacked_)
        return;
    stacked_ = stack;
    header_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    header_->setSpacing(stack ? presetStackSpacing : oneRowGap);
    // Stacked, the readout keeps to the right edge; in one row the alignment is cleared again.
    header_->setAlignment(readout_, stack ? Qt::AlignRight : Qt::Alignment());
    updateGeometry();
}

void PositionPresets::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeHeader(width());
}

QSize PositionPresets::minimumSizeHint() const {
    // Takes the wider part and not the sum, since the header can stack. With controls of 300 and a
    // readout of 200 that is 328; asking for the one-row width would keep the panel from ever
    // getting narrow enough to stack.
    const int width = 2 * headerSideMargin + std::max(controls_->minimumSize().width(), readout_->width());
    return QSize(width, QWidget::minimumSizeHint().height());
}

void PositionPresets::rebuildList() {
    const std::map<int, std::string>& presets = camera_->info().presets;
    // refresh() also runs for changes that do not concern the list, and an equal map keeps the
    // existing rows. The flag is needed for the first run: listed_ starts empty and would equal an
    // empty preset map, so the line for no presets would not be made.
    if (listBuilt_ && presets == listed_)
        return;
    listBuilt_ = true;
    listed_ = presets;
    // takeAt() just detaches an item, so its widget and the item are deleted here. The stretch at
    // the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (presets.empty()) {
        auto* empty = secondaryLabel(QStringLiteral("Presets saved on the camera appear here."), rows_);
        empty->setObjectName(QStringLiteral("presetRowText"));
        empty->setContentsMargins(14, 6, 14, 6);
        rowsLayout_->addWidget(empty);
    }
    // std::map keeps the numbers in ascending order.
    for (const auto& [number, name] : presets) {
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 4, 14, 4);
        auto* numberLabel = secondaryLabel(QString::number(number), row);
        numberLabel->setFont(monospacedDigitFont(font()));
        // A fixed width lines the names up below one another.
        numberLabel->setFixedWidth(24);
        numberLabel->setObjectName(QStringLiteral("presetNumber"));
        line->addWidget(numberLabel);
        // A preset without a name is shown by its number, so number 7 reads "Preset 7".
        auto* nameLabel = new QLabel(name.empty() ? QStringLiteral("Preset ") + QString::number(number)
                                                  : QString::fromStdString(name),
                                     row);
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setObjectName(QStringLiteral("presetName"));
        line->addWidget(nameLabel);
        line->addStretch(1);
        auto* go = new QToolButton(row);
        go->setText(QStringLiteral("Go"));
        // goButton() finds the button by this name, such as "go7", so both patterns must change
        // together.
        go->setObjectName(QStringLiteral("go%1").arg(number));
        // The number is copied into the handler, which runs long after the loop variable is gone.
        connect(go, &QToolButton::clicked, this, [this, number = number] { recall(number); });
        line->addWidget(go);
        rowsLayout_->addWidget(row);
    }
    // Keeps the rows at the top when the area is taller than they are.
    rowsLayout_->addStretch(1);
}

QStringList PositionPresets::listedPresets() const {
    QStringList texts;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        QWidget* row = rowsLayout_->itemAt(i)->widget();
        // The closing stretch is an item without a widget.
        if (!row)
            continue;
        // A bare label is the line for an empty list. Preset rows are plain widgets, fail this
        // cast and are read through their named labels, so number 3 called Door gives "3 Door".
        if (auto* only = qobject_cast<QLabel*>(row)) {
            texts << only->text();
            continue;
        }
        // The object names must match those given in rebuildList(), since both results are used
        // straight away.
        auto* number = row->findChild<QLabel*>(QStringLiteral("presetNumber"));
        auto* name = row->findChild<QLabel*>(QStringLiteral("presetName"));
        texts << number->text() + QStringLiteral(" ") + name->text();
    }
    return texts;
}

QToolButton* PositionPresets::goButton(int preset) const {
    // Matches the whole name, so "go1" does not find "go12". The result is null for a preset that
    // is not listed.
    return rows_->findChild<QToolButton*>(QStringLiteral("go%1").arg(preset));
}

bool PositionPresets::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // An area that is not visible is reported as height 0. The event is observed and passed on,
    // not consumed.
    if (watched == listArea_ && (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide))
        Q_EMIT measuredHeightChanged(listArea_->isVisible() ? listArea_->height() : 0);
    return QWidget::eventFilter(watched, event);
}

} // namespace velmora
