/*
 * Runs the dialog that adds a camera, either picked from a network scan, typed in by hand, or
 * simulated. Showing the sheet starts the scan and hiding it stops it; the scan model's signals
 * rebuild the rows and the header between those two points. Clicking a row only fills in the form,
 * so picked and typed cameras both go through add(), which hands a new configuration to the
 * application model and closes the sheet. The address field is the shared state: it decides
 * whether Add is enabled, which row carries the check mark and what gets stored.
 */
#include "views/AddCameraSheet.h"
#include "widgets/Spinner.h"

#include "model/AppModel.h"
#include "model/CameraKindFactory.h"
#include "widgets/DarkBlueSwitchStyle.h"
#include "widgets/FormSection.h"
#include "widgets/GroupedForm.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// The address as stored: without spaces and tabs at either end (line breaks are not trimmed).
std::string trimmedAddress(const QString& text) {
    const std::string raw = text.toStdString();
    const auto first = raw.find_first_not_of(" \t");
    // A text that is empty or only blanks has no first character to keep; the empty result is what
    // disables Add and makes add() return early.
    if (first == std::string::npos)
        return {};
    const auto last = raw.find_last_not_of(" \t");
    return raw.substr(first, last - first + 1);
}

// One found camera: its model over its address, and at the right "Already added" or a check
// mark. The whole row is the button.
class FoundRow : public QAbstractButton {
public:
    FoundRow(const DiscoveredCamera& camera, QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 3, 4, 3);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto* model = new QLabel(AddCameraSheet::modelText(camera), this);
        // Plain text, because the model and address come from the scan and must show literally
        // even if they contain markup.
        model->setTextFormat(Qt::PlainText);
        lines->addWidget(model);
        auto* address = new QLabel(QString::fromStdString(camera.host), this);
        address->setTextFormat(Qt::PlainText);
        address->setFont(captionFont());
        setSecondaryStyle(address);
        lines->addWidget(address);
        row->addLayout(lines);
        row->addStretch(1);
        alreadyAdded_ = new QLabel(QStringLiteral("Already added"), this);
        alreadyAdded_->setFont(captionFont());
        setSecondaryStyle(alreadyAdded_);
        row->addWidget(alreadyAdded_);
        checkmark_ = new QLabel(this);
        checkmark_->setPixmap(symbolIcon(QStringLiteral("checkmark"), darkBlue()).pixmap(16, 16));
        row->addWidget(checkmark_);
        // The button itself has no text, since the words are in child labels, so a screen reader
        // needs the name set here.
        setAccessibleName(AddCameraSheet::modelText(camera) + QStringLiteral(", ") +
                          QString::fromStdString(camera.host));
    }

    // The two marks exclude each other; any other accessory value hides both.
    void setAccessory(AddCameraSheet::Accessory accessory) {
        alreadyAdded_->setVisible(accessory == AddCameraSheet::Accessory::alreadyAdded);
        checkmark_->setVisible(accessory == AddCameraSheet::Accessory::checkmark);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // Paints only the background shade: 12 % of the text colour while pressed, 5 % under the
    // pointer, nothing otherwise. The child labels draw themselves on top.
    void paintEvent(QPaintEvent*) override {
        if (!isDown() && !underMouse())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor shade = palette().color(QPalette::WindowText);
        shade.setAlphaF(isDown() ? 0.12 : 0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    // paintEvent() reads underMouse(), so entering and leaving must each request a repaint or the
    // hover shade would appear late or linger.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QLabel* alreadyAdded_;
    QLabel* checkmark_;
};

// The label is made without a parent; the caller has to put it into a section or layout that takes
// it over.
QLabel* secondaryLine(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setSecondaryStyle(label);
    return label;
}

} // namespace

AddCameraSheet::AddCameraSheet(AppModel& model, QWidget* parent, ScanModel* scan)
    : QDialog(parent), model_(model), scan_(scan ? scan : new ScanModel(model.scanHosts())) {
    // The sheet takes ownership even of a scan model passed in by the caller, so that model is
    // deleted with the sheet and must not be owned elsewhere.
    scan_->setParent(this);
    setWindowTitle(QStringLiteral("Add Camera"));
    setFixedSize(520, 540);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* form = new GroupedForm(this);
    column->addWidget(form, 1);

    // Found on the network: a header with the spinner or "Search Again", then the cameras.
    auto* foundGroup = new QWidget;
    auto* foundColumn = new QVBoxLayout(foundGroup);
    foundColumn->setContentsMargins(0, 0, 0, 0);
    foundColumn->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Found on the network"), foundGroup);
    title->setTextFormat(Qt::PlainText);
    title->setFont(headlineFont());
    header->addWidget(title);
    header->addStretch(1);
    spinner_ = new Spinner(foundGroup);
    spinner_->setObjectName(QStringLiteral("spinner"));
    header->addWidget(spinner_);
    searchAgain_ = new QPushButton(QStringLiteral("Search Again"), foundGroup);
    searchAgain_->setObjectName(QStringLiteral("searchAgain"));
    searchAgain_->setFlat(true);
    searchAgain_->setCursor(Qt::PointingHandCursor);
    // Push buttons in a dialog are auto-default unless told otherwise, and would take over Return
    // when focused. Turning this off here and on the other two secondary buttons leaves Return to
    // Add.
    searchAgain_->setAutoDefault(false);
    QPalette link = searchAgain_->palette();
    link.setColor(QPalette::ButtonText, darkBlue());
    searchAgain_->setPalette(link);
    header->addWidget(searchAgain_);
    foundColumn->addLayout(header);
    foundSection_ = new FormSection(QString(), foundGroup);
    foundColumn->addWidget(foundSection_);
    form->addWidget(foundGroup);
    connect(searchAgain_, &QPushButton::clicked, this, &AddCameraSheet::startScan);

    // The camera's details.
    FormSection* details = form->addSection(QStringLiteral("Camera"));
    // Rows appear in the order of the calls below, and the title serves both as the visible label
    // and as the accessible name.
    auto field = [&](const QString& title, const QString& placeholder) {
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(title);
        edit->setMinimumWidth(260);
        details->addLabeledRow(title, edit);
        return edit;
    };
    name_ = field(QStringLiteral("Name"), QStringLiteral("Stage left"));
    host_ = field(QStringLiteral("Address"), QStringLiteral("192.168.1.50"));
    username_ = field(QStringLiteral("User name"), QString());
    password_ = field(QStringLiteral("Password"), QString());
    name_->setObjectName(QStringLiteral("cameraName"));
    host_->setObjectName(QStringLiteral("address"));
    username_->setObjectName(QStringLiteral("userName"));
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);

    // The button bar.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    addSimulatedButton_ = new QPushButton(QStringLiteral("Add Simulated Camera"), this);
    addSimulatedButton_->setObjectName(QStringLiteral("addSimulated"));
    addSimulatedButton_->setAutoDefault(false);
    buttons->addWidget(addSimulatedButton_);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    addButton_ = new QPushButton(QStringLiteral("Add"), this);
    addButton_->setObjectName(QStringLiteral("add"));
    addButton_->setDefault(true);
    buttons->addWidget(addButton_);
    column->addLayout(buttons);

    // Escape rejects the dialog, which is the cancel button's action as well.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(addButton_, &QPushButton::clicked, this, &AddCameraSheet::add);
    connect(addSimulatedButton_, &QPushButton::clicked, this, &AddCameraSheet::addSimulated);
    // textChanged also fires for setText(), so an address filled in by pick() enables Add and
    // moves the check mark just as typing does.
    connect(host_, &QLineEdit::textChanged, this, [this] {
        addButton_->setEnabled(!trimmedAddress(host_->text()).empty());
        refreshAccessories();
    });
    // Adding or removing a configured camera can change which rows say "Already added".
    connect(&model_, &AppModel::camerasChanged, this, &AddCameraSheet::refreshAccessories);
    // The order matters: rebuildRows() creates the empty line without text, and refreshHeader()
    // then fills it in.
    connect(scan_, &ScanModel::foundChanged, this, [this] {
        rebuildRows();
        refreshHeader();
    });
    connect(scan_, &ScanModel::scanningChanged, this, &AddCameraSheet::refreshHeader);
    // The address starts empty and no textChanged has fired yet, so the initial state is set by
    // hand.
    addButton_->setEnabled(false);

    rebuildRows();
    refreshHeader();
}

AddCameraSheet::~AddCameraSheet() = default;

void AddCameraSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored; those must neither move the focus nor start another scan.
    if (!event->spontaneous()) {
        // Typing starts in the first field, whatever the dialog would focus first (a found camera).
        name_->setFocus(Qt::OtherFocusReason);
        startScan();
    }
}

void AddCameraSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Closing by Add, Cancel or Escape hides the dialog and so ends the scan, while minimizing
    // leaves it running.
    if (!event->spontaneous())
        scan_->stop();
}

void AddCameraSheet::startScan() {
    scan_->start();
}

void AddCameraSheet::pick(const DiscoveredCamera& camera) {
    host_->setText(QString::fromStdString(camera.host));
    if (name_->text().isEmpty()) {
        name_->setText(camera.model ? QString::fromStdString(*camera.model)
                                    : QStringLiteral("Camera ") + QString::fromStdString(camera.host));
    }
}

void AddCameraSheet::add() {
    const std::string address = trimmedAddress(host_->text());
    // Return reaches here too; a blank address adds nothing.
    if (address.empty())
        return;
    CameraConfig config;
    config.id = UUID::random();
    config.name = name_->text().isEmpty() ? address : name_->text().toStdString();
    // A typed address gets the same kind as a scanned camera; nothing in the form chooses another.
    config.kind = CameraKindFactory::scanned().kind;
    config.host = address;
    config.username = username_->text().toStdString();
    config.videoStream = 0;
    config.settings = TrackingSettings();
    // The password travels beside the configuration, not inside it.
    model_.addCamera(std::move(config), password_->text().toStdString());
    accept();
}

// Ignores whatever the form holds, so it works with a blank address too; the password is empty.
void AddCameraSheet::addSimulated() {
    model_.addCamera(AppModel::demoCameraConfig(), std::string());
    accept();
}

// The fallback is for display only: pick() tests the model itself and never puts this sentence
// into the name field.
QString AddCameraSheet::modelText(const DiscoveredCamera& camera) {
    return camera.model ? QString::fromStdString(*camera.model)
                        : QStringLiteral("Canon camera (login needed to read the model)");
}

// Being configured wins over being chosen: a camera already in the model shows "Already added"
// even when its address is in the field.
AddCameraSheet::Accessory AddCameraSheet::accessory(const DiscoveredCamera& camera) const {
    const auto& cameras = model_.cameras();
    if (std::any_of(cameras.begin(), cameras.end(),
                    [&](const auto& configured) { return configured->config().host == camera.host; }))
        return Accessory::alreadyAdded;
    if (host_->text().toStdString() == camera.host)
        return Accessory::checkmark;
    return Accessory::none;
}

void AddCameraSheet::rebuildRows() {
    // rows_ and emptyLine_ point at widgets in this section, so they are reset together with its
    // rows and no later refresh reaches an old one.
    foundSection_->clearRows();
    rows_.clear();
    emptyLine_ = nullptr;
    if (scan_->found().empty()) {
        emptyLine_ = secondaryLine(QString());
        emptyLine_->setObjectName(QStringLiteral("emptyLine"));
        foundSection_->addRow(emptyLine_);
    }
    for (const DiscoveredCamera& camera : scan_->found()) {
        auto* row = new FoundRow(camera, nullptr);
        row->setObjectName(QStringLiteral("foundCamera"));
        // The camera is captured by value, because the row can be clicked long after this loop,
        // when the scan's list may have changed.
        connect(row, &QAbstractButton::clicked, this, [this, camera] { pick(camera); });
        foundSection_->addRow(row);
        // Rows are stored in the order of found(), which lets refreshAccessories() pair them by
        // index.
        rows_.push_back(row);
    }
    refreshAccessories();
}

// Shows either the spinner or "Search Again", never both. The empty line exists only while no
// camera is found, hence the null check.
void AddCameraSheet::refreshHeader() {
    spinner_->setVisible(scan_->scanning());
    searchAgain_->setVisible(!scan_->scanning());
    if (emptyLine_) {
        emptyLine_->setText(scan_->scanning()
                                ? QStringLiteral("Searching the network…")
                                : QStringLiteral("No Canon cameras were found on this computer's network."));
    }
}

void AddCameraSheet::refreshAccessories() {
    const auto& found = scan_->found();
    // Stops at the shorter of the two lists, so a row or camera without a counterpart is skipped.
    // The cast holds because rebuildRows() stores nothing but FoundRow objects.
    for (std::size_t i = 0; i < rows_.size() && i < found.size(); ++i)
        static_cast<FoundRow*>(rows_[i])->setAccessory(accessory(found[i]));
}

} // namespace velmora
