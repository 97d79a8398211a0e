/*
 * Builds the form for one camera's name, connection, model and removal, and keeps it in step with
 * the camera model. The constructor creates every row, wires its control and ends with refresh().
 * Edits go straight to the model, and the model's change signals lead back to refresh(), which
 * fills the widgets from the model and lets the camera's kind decide which rows show. The tab
 * keeps no values of its own, so the model is the single source of what is displayed. Removal goes
 * through a dialog that may outlast the tab.
 */
#include "inspector/CameraTab.h"

#include "inspector/ConfigEdits.h"
#include "inspector/ControlsView.h"
#include "inspector/ManualControlPad.h"
#include "model/AppModel.h"
#include "model/CameraKindFactory.h"
#include "model/CameraModel.h"
#include "storage/CameraKind.h"
#include "widgets/FormRows.h"
#include "widgets/FormSection.h"
#include "widgets/TextStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Replaces a field's text only when it differs, so typing in it keeps the cursor where it is.
void showText(QLineEdit* field, const QString& text) {
    if (field->text() != text)
        field->setText(text);
}

// Shows or hides the row of the connection fields that holds `field`, its label with it.
void showRow(QWidget* field, bool visible) {
    // The field must already be laid out in its row, since a field without a parent would give a
    // null pointer here.
    QLayout* rows = field->parentWidget()->layout();
    for (int i = 0; i < rows->count(); ++i) {
        // Items that are plain widgets, such as the password note, have no layout and are passed
        // over; their visibility is set separately.
        QLayout* row = rows->itemAt(i)->layout();
        if (!row || row->indexOf(field) < 0)
            continue;
        // The label is hidden as well as the field, because a box layout gives up a row's space
        // only when nothing in it is visible.
        for (int j = 0; j < row->count(); ++j)
            if (QWidget* widget = row->itemAt(j)->widget())
                widget->setVisible(visible);
    }
}

// The field is returned without a parent; it gets one when its row joins a widget's layout. The
// accessible name is set here because the visible label is a separate widget.
QLineEdit* textField(const QString& title) {
    auto* field = new QLineEdit;
    field->setAccessibleName(title);
    field->setMinimumWidth(160);
    return field;
}

} // namespace

CameraTab::CameraTab(ControlsView& controls, QWidget* parent)
    : QWidget(parent), controls_(controls), camera_(controls.camera()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    section_ = new FormSection(FormSection::Look::inspector, QStringLiteral("Camera"), this);
    layout->addWidget(section_);

    name_ = textField(QStringLiteral("Name"));
    name_->setObjectName(QStringLiteral("nameField"));
    // textEdited reports the user's typing but not setText(), so a refresh that fills the field
    // never writes back to the settings. The address and user name fields rely on the same
    // difference.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editConfig(*camera_, [&](CameraConfig& c) { c.name = text.toStdString(); });
    });
    section_->addRow(labeledRow(QStringLiteral("Name"), name_));

    // The connection: the rows of the fields the camera's kind needs, and "Reconnect" under them.
    connectionRows_ = new QWidget;
    auto* connection = new QVBoxLayout(connectionRows_);
    connection->setContentsMargins(0, 0, 0, 0);
    connection->setSpacing(13);
    address_ = textField(QStringLiteral("Address"));
    address_->setObjectName(QStringLiteral("addressField"));
    address_->setPlaceholderText(QStringLiteral("192.168.1.50"));
    connect(address_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editConfig(*camera_, [&](CameraConfig& c) { c.host = text.toStdString(); });
    });
    connection->addLayout(labeledRow(QStringLiteral("Address"), address_));
    userName_ = textField(QStringLiteral("User name"));
    userName_->setObjectName(QStringLiteral("userNameField"));
    connect(userName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        editConfig(*camera_, [&](CameraConfig& c) { c.username = text.toStdString(); });
    });
    connection->addLayout(labeledRow(QStringLiteral("User name"), userName_));
    password_ = textField(QStringLiteral("Password"));
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setEchoMode(QLineEdit::Password);
    // Held by the camera model only; "Reconnect" stores and uses it.
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& text) { camera_->setPassword(text.toStdString()); });
    connection->addLayout(labeledRow(QStringLiteral("Password"), password_));
    // Why the password is not in the keyring, so that its staying in the settings file is no surprise.
    passwordNote_ = captionLabel(QString());
    passwordNote_->setObjectName(QStringLiteral("passwordNote"));
    connection->addWidget(passwordNote_);
    videoStream_ = new QComboBox;
    videoStream_->setObjectName(QStringLiteral("videoStream"));
    videoStream_->setAccessibleName(QStringLiteral("Video stream"));
    // Each entry carries its stream number as item data, 0 for automatic and 1 to 3 for the
    // others, so the stored value does not depend on the entry's position or wording.
    videoStream_->addItem(QStringLiteral("Automatic (JPEG)"), 0);
    for (int stream = 1; stream <= 3; ++stream)
        videoStream_->addItem(QStringLiteral("Stream ") + QString::number(stream), stream);
    // activated comes from a choice by the user, not from setCurrentIndex(), so showing the stored
    // stream is not taken for an edit.
    connect(videoStream_, &QComboBox::activated, this, [this](int index) {
        const int stream = videoStream_->itemData(index).toInt();
        editConfig(*camera_, [stream](CameraConfig& c) { c.videoStream = stream; });
    });
    connection->addLayout(labeledRow(QStringLiteral("Video stream"), videoStream_));
    reconnect_ = new QPushButton(QStringLiteral("Reconnect"));
    reconnect_->setObjectName(QStringLiteral("reconnect"));
    connect(reconnect_, &QPushButton::clicked, this, [this] { camera_->reconnect(); });
    auto* reconnectRow = new QHBoxLayout;
    reconnectRow->addWidget(reconnect_);
    reconnectRow->addStretch(1);
    connection->addLayout(reconnectRow);
    section_->addRow(connectionRows_);

    // The kind's note, for a kind without connection fields (the simulated camera).
    simulatorNote_ = captionLabel(QString());
    simulatorNote_->setObjectName(QStringLiteral("simulatorNote"));
    section_->addRow(simulatorNote_);

    modelValue_ = new QLabel;
    modelValue_->setObjectName(QStringLiteral("modelValue"));
    // The text comes from the camera, so it is shown literally; automatic format detection could
    // render it as rich text.
    modelValue_->setTextFormat(Qt::PlainText);
    modelValue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The row's widget is kept so that refresh() can hide the label and the value together.
    modelRow_ = section_->addRow(labeledRow(QStringLiteral("Model"), modelValue_));
    modelRow_->setObjectName(QStringLiteral("modelRow"));

    remove_ = new QPushButton(QStringLiteral("Remove Camera…"));
    remove_->setObjectName(QStringLiteral("removeCamera"));
    QPalette destructive = remove_->palette();
    destructive.setColor(QPalette::ButtonText, alertTextColor());
    remove_->setPalette(destructive);
    connect(remove_, &QPushButton::clicked, this, [this] { confirmRemoval(); });
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(remove_);
    removeRow->addStretch(1);
    section_->addRow(removeRow);

    // Each signal runs the same full refresh, so no handler has to know which widgets depend on
    // which part of the model. With this tab as receiver, the connections end with it even if the
    // camera lives on.
    connect(camera_.get(), &CameraModel::configChanged, this, &CameraTab::refresh);
    connect(camera_.get(), &CameraModel::passwordChanged, this, &CameraTab::refresh);
    connect(camera_.get(), &CameraModel::infoChanged, this, &CameraTab::refresh);
    connect(camera_.get(), &CameraModel::passwordProblemChanged, this, &CameraTab::refresh);
    // This must stay last: refresh() uses nearly every widget pointer, and apart from pad_ they
    // have no value until the code above has set them.
    refresh();
}

void CameraTab::refresh() {
    const CameraConfig& config = camera_->config();
    const CameraKind& kind = CameraKind::of(config.kind);
    const CameraKindFactory& made = CameraKindFactory::of(config.kind);
    showText(name_, QString::fromStdString(config.name));
    showText(address_, QString::fromStdString(config.host));
    showText(userName_, QString::fromStdString(config.username));
    showText(password_, QString::fromStdString(camera_->password()));
    const std::optional<std::string>& problem = camera_->passwordProblem();
    passwordNote_->setText(problem ? QString::fromStdString(*problem) +
                                         QStringLiteral(" The password stays in the settings "
                                                        "file, readable by you only.")
                                   : QString());
    // A problem alone does not show the note: for a kind without credentials the password row is
    // hidden, and the note would stand there without its field.
    passwordNote_->setVisible(kind.needsCredentials && problem.has_value());
    {
        const QSignalBlocker block(videoStream_);
        // A stored stream that is not in the list, such as 5, makes findData() return -1, and the
        // box then shows no choice instead of a wrong one.
        videoStream_->setCurrentIndex(videoStream_->findData(int(config.videoStream)));
    }
    showRow(address_, kind.needsAddress);
    showRow(userName_, kind.needsCredentials);
    showRow(password_, kind.needsCredentials);
    showRow(videoStream_, kind.needsStream);
    // One needed detail is enough to keep the group and its button: a kind that needs only an
    // address shows the address row and "Reconnect". With none needed, the whole container goes.
    const bool connects = kind.needsAddress || kind.needsCredentials || kind.needsStream;
    reconnect_->setVisible(connects);
    connectionRows_->setVisible(connects);
    // The length is passed along with the pointer, so the note does not have to end in a null
    // character.
    simulatorNote_->setText(QString::fromUtf8(made.note.data(), qsizetype(made.note.size())));
    simulatorNote_->setVisible(!made.note.empty());
    const std::string& model = camera_->info().model;
    modelValue_->setText(QString::fromStdString(model));
    modelRow_->setVisible(!model.empty());

    // The pad comes and goes with the kind; one that goes ends a held arrow with a stop.
    if (made.manualControl && !pad_) {
        // pad_ is both the pad and the record that it exists, so repeated refreshes neither add a
        // second one nor delete twice. The layout is in place even for the constructor's own
        // refresh.
        pad_ = new ManualControlPad(camera_, this);
        pad_->setObjectName(QStringLiteral("manualControl"));
        static_cast<QVBoxLayout*>(layout())->addWidget(pad_);
    } else if (!made.manualControl && pad_) {
        // Deleted at once and not with deleteLater(), so its destructor has run before this
        // refresh returns. The pointer is then cleared so that a later change of kind can build a
        // new pad.
        delete pad_;
        pad_ = nullptr;
    }
}

// Returns as soon as the dialog is open, without waiting for the answer. The dialog deletes itself
// on closing, so a caller must not keep the pointer beyond that.
QMessageBox* CameraTab::confirmRemoval() {
    controls_.setConfirmingRemoval(true);
    // The handlers below capture local copies and not this tab, because changing tabs deletes the
    // tab while the question can still be open.
    ControlsView* controls = &controls_;
    // Over the whole inspector, so that a change of tab does not take the question away.
    auto* dialog = new QMessageBox(controls);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(QStringLiteral("Remove ") + QString::fromStdString(camera_->config().name) +
                           QStringLiteral("?"));
    dialog->setText(dialog->windowTitle());
    dialog->setInformativeText(QStringLiteral("Its zones and dial settings will be deleted."));
    QPushButton* remove = dialog->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    dialog->addButton(QMessageBox::Cancel);
    // Return therefore cancels; removing takes a deliberate choice of the other button.
    dialog->setDefaultButton(QMessageBox::Cancel);

    AppModel* model = &controls_.model();
    // This shared pointer travels into the queued call and keeps the camera alive until
    // removeCamera() has used it.
    const std::shared_ptr<CameraModel> camera = camera_;
    connect(dialog, &QMessageBox::finished, controls, [controls] { controls->setConfirmingRemoval(false); });
    connect(dialog, &QMessageBox::buttonClicked, model, [model, camera, remove](QAbstractButton* clicked) {
        if (clicked != remove)
            return;
        // Removal may take this inspector away with the camera: let the dialog close first.
        QMetaObject::invokeMethod(
            model, [model, camera] { model->removeCamera(*camera); }, Qt::QueuedConnection);
    });
    dialog->open();
    return dialog;
}

} // namespace velmora
