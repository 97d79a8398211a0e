#include "views/AddCameraSheet.h"
#include "widgets/Spinner.h"

#include "camera/CameraScanner.h"
#include "model/AppModel.h"
#include "model/QtExecutor.h"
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
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

// The address as stored: without spaces and tabs at either end (line breaks are not trimmed).
std::string trimmedAddress(const QString& text) {
    const std::string raw = text.toStdString();
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = raw.find_last_not_of(" \t");
    return raw.substr(first, last - first + 1);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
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
        setAccessibleName(AddCameraSheet::modelText(camera) + QStringLiteral(", ") +
                          QString::fromStdString(camera.host));
    }

    void setAccessory(AddCameraSheet::Accessory accessory) {
        alreadyAdded_->setVisible(accessory == AddCameraSheet::Accessory::alreadyAdded);
        checkmark_->setVisible(accessory == AddCameraSheet::Accessory::checkmark);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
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

QLabel* secondaryLine(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setSecondaryStyle(label);
    return label;
}

} // namespace

AddCameraSheet::Scanner AddCameraSheet::Scanner::standard() {
    return Scanner{[] { return CameraScanner::localHosts(); },
                   [](std::vector<std::string> hosts, double timeout) {
                       return CameraScanner::scan(std::move(hosts), timeout);
                   }};
}

AddCameraSheet::AddCameraSheet(AppModel& model, QWidget* parent, Scanner scanner)
    : QDialog(parent), model_(model), scanner_(std::move(scanner)) {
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
    header->addWidget(spinner_);
    searchAgain_ = new QPushButton(QStringLiteral("Search Again"), foundGroup);
    searchAgain_->setFlat(true);
    searchAgain_->setCursor(Qt::PointingHandCursor);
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
    password_->setEchoMode(QLineEdit::Password);

    // The button bar.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    addSimulatedButton_ = new QPushButton(QStringLiteral("Add Simulated Camera"), this);
    addSimulatedButton_->setAutoDefault(false);
    buttons->addWidget(addSimulatedButton_);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    addButton_ = new QPushButton(QStringLiteral("Add"), this);
    addButton_->setDefault(true);
    buttons->addWidget(addButton_);
    column->addLayout(buttons);

    // Escape rejects the dialog, which is the cancel button's action as well.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(addButton_, &QPushButton::clicked, this, &AddCameraSheet::add);
    connect(addSimulatedButton_, &QPushButton::clicked, this, &AddCameraSheet::addSimulated);
    connect(host_, &QLineEdit::textChanged, this, [this] {
        addButton_->setEnabled(!trimmedAddress(host_->text()).empty());
        refreshAccessories();
    });
    connect(&model_, &AppModel::camerasChanged, this, &AddCameraSheet::refreshAccessories);
    addButton_->setEnabled(false);

    rebuildRows();
    refreshHeader();
}

AddCameraSheet::~AddCameraSheet() {
    stopScan();
}

void AddCameraSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        startScan();
}

void AddCameraSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        stopScan();
}

void AddCameraSheet::stopScan() {
    // A newer generation makes a cancelled task's late results count for nothing.
    ++scanGeneration_;
    scan_.cancel();
    scan_ = {};
}

void AddCameraSheet::startScan() {
    stopScan();
    found_.clear();
    scanning_ = true;
    rebuildRows();
    refreshHeader();

    const std::uint64_t generation = scanGeneration_;
    QPointer<AddCameraSheet> self(this);
    Scanner scanner = scanner_;
    scan_ = async::TaskHandle::spawn(mainExecutor(), [self, scanner, generation]() -> asio::awaitable<void> {
        auto stream = scanner.scan(scanner.localHosts(), probeTimeout);
        while (auto camera = co_await stream.next()) {
            if (!self)
                co_return;
            self->foundCamera(generation, std::move(*camera));
        }
        const bool cancelled = co_await async::isCancelled();
        if (self && !cancelled)
            self->finishScan(generation);
    });
}

void AddCameraSheet::foundCamera(std::uint64_t generation, DiscoveredCamera camera) {
    if (generation != scanGeneration_)
        return;
    found_.push_back(std::move(camera));
    std::stable_sort(found_.begin(), found_.end(), [](const DiscoveredCamera& a, const DiscoveredCamera& b) {
        return naturalLess(a.host, b.host);
    });
    rebuildRows();
    refreshHeader();
}

void AddCameraSheet::finishScan(std::uint64_t generation) {
    if (generation != scanGeneration_)
        return;
    scanning_ = false;
    refreshHeader();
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
    config.kind = CameraConfig::Kind::canon;
    config.host = address;
    config.username = username_->text().toStdString();
    config.videoStream = 0;
    config.settings = TrackingSettings();
    model_.addCamera(std::move(config), password_->text().toStdString());
    accept();
}

void AddCameraSheet::addSimulated() {
    model_.addCamera(AppModel::demoCameraConfig(), std::string());
    accept();
}

bool AddCameraSheet::naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the two runs as numbers: without leading zeros, the longer is larger, and
            // runs of equal length compare digit by digit.
            std::size_t endA = i;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            std::size_t endB = j;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            std::size_t startA = i;
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            std::size_t startB = j;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::size_t lengthA = endA - startA;
            const std::size_t lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            const int order = a.compare(startA, lengthA, b, startB, lengthB);
            if (order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

QString AddCameraSheet::modelText(const DiscoveredCamera& camera) {
    return camera.model ? QString::fromStdString(*camera.model)
                        : QStringLiteral("Canon camera (login needed to read the model)");
}

AddCameraSheet::Accessory AddCameraSheet::accessory(const DiscoveredCamera& camera) const {
    const auto& cameras = model_.cameras();
    if (std::any_of(cameras.begin(), cameras.end(),
                    [&](const auto& configured) { return configured->config().host == camera.host; }))
        return Accessory::alreadyAdded;
    if (host_->text().toStdString() == camera.host)
        return Accessory::checkmark;
    return Accessory::none;
}

std::vector<QWidget*> AddCameraSheet::rows() const {
    return rows_;
}

void AddCameraSheet::rebuildRows() {
    foundSection_->clearRows();
    rows_.clear();
    emptyLine_ = nullptr;
    if (found_.empty()) {
        emptyLine_ = secondaryLine(QString());
        foundSection_->addRow(emptyLine_);
    }
    for (const DiscoveredCamera& camera : found_) {
        auto* row = new FoundRow(camera, nullptr);
        connect(row, &QAbstractButton::clicked, this, [this, camera] { pick(camera); });
        foundSection_->addRow(row);
        rows_.push_back(row);
    }
    refreshAccessories();
}

void AddCameraSheet::refreshHeader() {
    spinner_->setVisible(scanning_);
    searchAgain_->setVisible(!scanning_);
    if (emptyLine_) {
        emptyLine_->setText(scanning_
                                ? QStringLiteral("Searching the network…")
                                : QStringLiteral("No Canon cameras were found on this computer's network."));
    }
}

void AddCameraSheet::refreshAccessories() {
    for (std::size_t i = 0; i < rows_.size() && i < found_.size(); ++i)
        static_cast<FoundRow*>(rows_[i])->setAccessory(accessory(found_[i]));
}

} // namespace velmora
