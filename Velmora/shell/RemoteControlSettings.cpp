/*
 * Builds the settings page for HTTP control and keeps it in step with the model. User edits go to
 * AppModel: the switch and token at once, the port on Enter. The model's change signals and
 * RemoteControl's problem signal come back through refresh(), which rewrites the switch, token,
 * status, base URL and warning. The port field stands apart: refresh() leaves it alone, and
 * loadPort() fills it when the page is shown or an entry is refused.
 */
#include "shell/RemoteControlSettings.h"

#include "model/AppModel.h"
#include "remote/RemoteControl.h"
#include "tracking/SettingLimits.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FormSection.h"
#include "widgets/GroupedForm.h"
#include "widgets/Switch.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <cstdint>
#include <optional>

namespace velmora {

namespace {

// One optional sign, then one or more digits, nothing else; a value beyond 64 bits is no number.
std::optional<std::int64_t> wholeNumber(const QString& text) {
    // A character outside Latin-1 turns into a question mark, which the digit check below refuses.
    const QByteArray bytes = text.toLatin1();
    if (text.isEmpty() || bytes.size() != text.size())
        return std::nullopt;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
    }
    // Read with the sign so that the most negative value still fits.
    std::string digits = negative ? std::string("-") + std::string(begin, end) : std::string(begin, end);
    // from_chars accepts a leading minus but no plus, which is why the plus was stepped over:
    // "+80" is read as "80", "-5" as "-5". 9223372036854775808 is one above the largest 64-bit
    // value, so it ends in an error and gives no number.
    std::int64_t value = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || last != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

QFont monospacedCallout() {
    return monospacedDigitFont(calloutFont());
}

// The text is not drawn in the icon-only style, so the tooltip and accessible name carry the
// words. The button has no parent until a layout in a widget takes it.
QToolButton* copyButton(const QString& title) {
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(QStringLiteral("doc.on.doc")));
    button->setAutoRaise(true);
    button->setText(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

// Each path begins with a slash. copy() tells a path from a full URL by it, so an entry without
// one would not get the base URL in front.
const std::vector<std::pair<QString, QString>>& RemoteControlSettings::examplePaths() {
    static const std::vector<std::pair<QString, QString>> paths{
        {QStringLiteral("Status of every camera"), QStringLiteral("/api/status")},
        {QStringLiteral("Toggle tracking"), QStringLiteral("/api/cameras/1/tracking/toggle")},
        {QStringLiteral("Tracking off everywhere"), QStringLiteral("/api/cameras/all/tracking/off")},
        {QStringLiteral("Change dials"), QStringLiteral("/api/cameras/1/set?panMaxSpeed=4&panInertia=0.7")},
        {QStringLiteral("Freeze tilt"), QStringLiteral("/api/cameras/1/set?tiltFreeze=toggle")},
        {QStringLiteral("Hold box on/off"), QStringLiteral("/api/cameras/1/set?holdBox=toggle")},
        {QStringLiteral("Switch a zone"), QStringLiteral("/api/cameras/1/zones/Podium/toggle")},
        {QStringLiteral("Change a zone"),
         QStringLiteral("/api/cameras/1/zones/Podium/set?dwell=8&moveTime=6")},
        {QStringLiteral("Follow the next person"), QStringLiteral("/api/cameras/1/subject/next")},
        {QStringLiteral("Apply a tracking preset"), QStringLiteral("/api/cameras/1/tracking-preset/Slow")},
        {QStringLiteral("Go to a camera preset"), QStringLiteral("/api/cameras/1/preset/3?time=5")},
        {QStringLiteral("Zoom to a shot size"), QStringLiteral("/api/cameras/1/shot/medium")},
    };
    return paths;
}

// A host renamed while the program runs keeps its old name here until the next start.
const QString& RemoteControlSettings::localHostName() {
    static const QString name = [] {
        const QString host = QSysInfo::machineHostName();
        return host.isEmpty() ? QStringLiteral("velmora.local") : host;
    }();
    return name;
}

// The model and the remote control are kept as references, so both must outlive this widget.
RemoteControlSettings::RemoteControlSettings(AppModel& model, RemoteControl& remote, OpenWindow openWindow,
                                             QWidget* parent)
    : QWidget(parent), model_(model), remote_(remote), openWindow_(std::move(openWindow)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new GroupedForm(this);
    layout->addWidget(form);

    // Switch, port, token, status.
    FormSection* server = form->addSection(
        QString(),
        QStringLiteral(
            "With a token set, add ?token=… to each URL or send it as a Bearer authorization header."));
    enabled_ = new Switch(QStringLiteral("Allow remote control over HTTP"));
    enabled_->setObjectName(QStringLiteral("remoteEnabled"));
    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(enabled_);
    switchRow->addStretch(1);
    server->addRow(switchRow);
    port_ = new QLineEdit;
    port_->setObjectName(QStringLiteral("port"));
    port_->setAccessibleName(QStringLiteral("Port"));
    port_->setAlignment(Qt::AlignRight);
    port_->setMaximumWidth(120);
    server->addLabeledRow(QStringLiteral("Port"), port_);
    token_ = new QLineEdit;
    token_->setObjectName(QStringLiteral("token"));
    token_->setEchoMode(QLineEdit::Password);
    token_->setPlaceholderText(QStringLiteral("None"));
    token_->setAccessibleName(QStringLiteral("Access token (optional)"));
    token_->setMinimumWidth(220);
    server->addLabeledRow(QStringLiteral("Access token (optional)"), token_);
    status_ = new QLabel;
    // Plain text keeps QLabel from reading a problem message as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("status"));
    server->addLabeledRow(QStringLiteral("Status"), status_);
    openAccess_ = new QLabel;
    openAccess_->setTextFormat(Qt::PlainText);
    openAccess_->setWordWrap(true);
    openAccess_->setObjectName(QStringLiteral("openAccess"));
    server->addRow(openAccess_);

    // Base URL.
    FormSection* companion = form->addSection(
        QStringLiteral("Companion's Generic HTTP module"),
        QStringLiteral(
            "Enter this once as the module's base URL. Each button then uses one of the paths below."));
    auto* baseRow = new QWidget;
    auto* baseLayout = new QHBoxLayout(baseRow);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    baseURL_ = new QLabel;
    baseURL_->setTextFormat(Qt::PlainText);
    baseURL_->setFont(monospacedCallout());
    baseURL_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    baseURL_->setObjectName(QStringLiteral("baseURL"));
    copyBaseURL_ = copyButton(QStringLiteral("Copy Base URL"));
    copyBaseURL_->setObjectName(QStringLiteral("copyBaseURL"));
    baseLayout->addWidget(baseURL_);
    baseLayout->addWidget(copyBaseURL_);
    companion->addLabeledRow(QStringLiteral("Base URL"), baseRow);
    // The URL is put together at the click, so it carries the current port. It does not start with
    // a slash, so holding Alt or Shift changes nothing here.
    connect(copyBaseURL_, &QToolButton::clicked, this, [this] { copy(baseURL()); });

    // Example paths.
    FormSection* paths = form->addSection(QStringLiteral("Paths"));
    // The footer carries one link, to the Quick Start window.
    paths->footerLabel()->setTextFormat(Qt::RichText);
    // The href, quick-start, is the identifier that linkActivated passes to openWindow_ below, so
    // it must be a name the opener knows.
    paths->setFooter(
        QStringLiteral("GET or POST both work. Replace 1 with a camera's position in the list or its name; "
                       "use &quot;all&quot; to "
                       "switch tracking on every camera. The copy button copies the path; hold Alt or Shift "
                       "to copy the whole URL. Every "
                       "dial that /set accepts is listed in the <a href=\"quick-start\">Quick Start</a>."));
    connect(paths->footerLabel(), &QLabel::linkActivated, this, [this](const QString& identifier) {
        if (openWindow_)
            openWindow_(identifier);
    });
    for (const auto& [label, path] : examplePaths()) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // Eliding in the middle keeps the start and the end of a long path in view. The button
        // copies the whole path, not the shortened text.
        auto* pathLabel = new ElidedLabel(ElidedLabel::Elision::middle, path);
        pathLabel->setFont(monospacedCallout());
        setSecondaryStyle(pathLabel);
        QToolButton* button = copyButton(QStringLiteral("Copy Path"));
        rowLayout->addWidget(pathLabel, 1);
        rowLayout->addWidget(button);
        row->setMinimumWidth(300);
        paths->addLabeledRow(label, row);
        button->setObjectName(QStringLiteral("copy ") + path);
        // A named copy, because a lambda cannot capture a structured binding before C++20.
        const QString text = path;
        connect(button, &QToolButton::clicked, this, [this, text] { copy(text); });
    }

    connect(enabled_, &Switch::toggled, this, [this](bool on) { model_.setApiEnabled(on); });
    // Typing alone does not apply a port, so the 80 on the way to 8080 does not reach the model.
    connect(port_, &QLineEdit::returnPressed, this, &RemoteControlSettings::applyPort);
    // textEdited fires for typing but not for setText(), so refresh() can fill the field without
    // writing the token back.
    connect(token_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setApiToken(text.toStdString()); });
    // The braced list needs one pointer type, so the three signals must share a signature.
    // refresh() uses the switch, the token field and the labels, so its connections and first call
    // come after they are all built.
    for (auto signal : {&AppModel::apiEnabledChanged, &AppModel::apiPortChanged, &AppModel::apiTokenChanged})
        connect(&model_, signal, this, &RemoteControlSettings::refresh);
    connect(&remote_, &RemoteControl::apiProblemChanged, this, &RemoteControlSettings::refresh);
    refresh();
}

// Text typed but not applied with Enter is dropped when the page is shown again.
void RemoteControlSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadPort();
}

QString RemoteControlSettings::portText() const {
    return port_->text();
}

void RemoteControlSettings::setPortText(const QString& text) {
    port_->setText(text);
}

void RemoteControlSettings::loadPort() {
    port_->setText(QString::number(model_.apiPort()));
}

// wholeNumber() returns 64 bits, so 70000 reaches the range check as typed; cut to 16 bits first,
// it would arrive as 4464. Text that is no number, or one out of range, is replaced by the model's
// port.
void RemoteControlSettings::applyPort() {
    const auto port = wholeNumber(port_->text());
    if (port && SettingLimits::apiPort.contains(*port)) {
        model_.setApiPort(*port); // the field keeps the text as typed
        return;
    }
    loadPort();
}

// This class takes the absence of a problem to mean that the server listens. The status text, its
// style and the warning all rest on that.
bool RemoteControlSettings::statusIsProblem() const {
    return remote_.apiProblem().has_value();
}

QString RemoteControlSettings::statusText() const {
    if (const auto& problem = remote_.apiProblem())
        return QString::fromStdString(*problem);
    return QStringLiteral("Listening on port %1").arg(model_.apiPort());
}

QString RemoteControlSettings::openAccessText() const {
    return QStringLiteral("Without a token, anyone who can reach this computer on port %1 can control the "
                          "cameras.")
        .arg(model_.apiPort());
}

// The URL ends at the port without a slash, because each path brings its own.
QString RemoteControlSettings::baseURL() const {
    return QStringLiteral("http://%1:%2").arg(localHostName()).arg(model_.apiPort());
}

// The modifiers are read during the call, so it has to run straight from the click. With Shift
// held, "/api/status" is copied with baseURL() in front; without, it is copied as it stands.
void RemoteControlSettings::copy(const QString& text) {
    // Shift as well as Alt: many window managers take Alt with a click for themselves.
    const bool whole = text.startsWith(QLatin1Char('/')) &&
                       (QGuiApplication::keyboardModifiers() & (Qt::AltModifier | Qt::ShiftModifier));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(whole ? baseURL() + text : text);
}

void RemoteControlSettings::refresh() {
    {
        // Without the blocker, setChecked() would emit toggled and send the model's own value back
        // to it.
        const QSignalBlocker blocker(enabled_);
        enabled_->setChecked(model_.apiEnabled());
    }
    const QString token = QString::fromStdString(model_.apiToken());
    // While the user types, the model already holds the field's text, so the field is left alone.
    // setText() would move the cursor to the end in the middle of an edit.
    if (token_->text() != token)
        token_->setText(token);
    status_->setText(statusText());
    if (statusIsProblem())
        setSecondaryStyle(status_);
    else
        setPrimaryStyle(status_);
    baseURL_->setText(baseURL());
    openAccess_->setText(openAccessText());
    // The warning is about a port that answers: while the server does not listen (switched off,
    // starting, or the port refused) nobody can reach it, token or not.
    openAccess_->setVisible(token.isEmpty() && !statusIsProblem());
}

} // namespace velmora
