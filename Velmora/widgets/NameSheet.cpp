/*
 * Builds a dialog with a name field, a warning row that starts hidden, and Cancel and action
 * buttons, and runs a two-step commit. The action button leads to commit(), which trims the name
 * and asks the conflict check; a clash fills warning_ and keeps the sheet open, and the next press
 * goes through. warning_ is the state that links the steps: setWarning() derives the row and the
 * button's title from it, and an edit clears it. updateAction() separately keeps the button
 * disabled while the trimmed name is empty.
 */
#include "widgets/NameSheet.h"

#include "widgets/TextStyle.h"

#include "widgets/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

QString trimmedName(const QString& name) {
    return name.trimmed();
}

namespace {

QFont scaledFont(const QFont& base, qreal factor, int weight = -1) {
    QFont font = base;
    // A font whose size was set in pixels reports -1 here and keeps its size. A 10 point font with
    // factor 0.95 becomes 9.5 points.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    if (weight >= 0)
        font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

} // namespace

NameSheet::NameSheet(const QString& title, const QString& message, const QString& actionTitle,
                     const QString& conflictActionTitle, const QString& initialName, ConflictCheck conflict,
                     Commit onCommit, QWidget* parent)
    : QDialog(parent), actionTitle_(actionTitle), conflictActionTitle_(conflictActionTitle),
      conflict_(std::move(conflict)), onCommit_(std::move(onCommit)) {
    setWindowTitle(title);
    setFixedWidth(400);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // Keeps the dialog at its layout's size hint, so it grows when the warning row appears and
    // shrinks when the row is hidden again.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(scaledFont(font(), 1.0, QFont::DemiBold));
    column->addWidget(heading);

    auto* explanation = new QLabel(message, this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setFont(scaledFont(font(), 0.95));
    setSecondaryStyle(explanation);
    // The 400 of the sheet less the 20 margin on each side. A fixed width lets the wrapped text
    // settle its height.
    explanation->setFixedWidth(360);
    column->addWidget(explanation);

    nameField_ = new QLineEdit(initialName, this);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setPlaceholderText(QStringLiteral("Name"));
    nameField_->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(nameField_);

    warningRow_ = new QWidget(this);
    auto* warningLayout = new QHBoxLayout(warningRow_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(6);
    auto* triangle = new QLabel(warningRow_);
    triangle->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(14, 14));
    triangle->setAlignment(Qt::AlignTop);
    warningLayout->addWidget(triangle);
    warningLabel_ = new QLabel(warningRow_);
    warningLabel_->setObjectName(QStringLiteral("warning"));
    warningLabel_->setTextFormat(Qt::PlainText);
    warningLabel_->setWordWrap(true);
    warningLabel_->setFont(scaledFont(font(), 0.95));
    setSecondaryStyle(warningLabel_);
    // The 360 of the column less the 14 pixel triangle and the spacing of 6.
    warningLabel_->setFixedWidth(340);
    warningLayout->addWidget(warningLabel_, 1);
    warningRow_->hide();
    column->addWidget(warningRow_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default, so with the focus on Cancel it would otherwise
    // take over as the default button.
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    actionButton_ = new QPushButton(actionTitle, this);
    actionButton_->setObjectName(QStringLiteral("action"));
    actionButton_->setDefault(true);
    buttons->addWidget(actionButton_);
    column->addLayout(buttons);

    // Escape rejects the dialog as on every platform; Return presses the default (action) button,
    // also from inside the text field.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(actionButton_, &QPushButton::clicked, this, &NameSheet::commit);
    // Connected after the initial text was set, so that only edits withdraw the warning.
    connect(nameField_, &QLineEdit::textChanged, this, [this] {
        setWarning(std::nullopt);
        updateAction();
    });
    // The initial name raised no signal that is connected here, so the button's state is set once
    // by hand.
    updateAction();
}

NameSheet* NameSheet::present(QWidget* parent, const QString& title, const QString& message,
                              const QString& actionTitle, const QString& conflictActionTitle,
                              const QString& initialName, ConflictCheck conflict, Commit onCommit) {
    auto* sheet = new NameSheet(title, message, actionTitle, conflictActionTitle, initialName,
                                std::move(conflict), std::move(onCommit), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Returns at once, without waiting for an answer; the result arrives through onCommit. The
    // returned pointer dangles once the sheet has closed and been deleted.
    sheet->open();
    return sheet;
}

void NameSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    nameField_->setFocus(Qt::OtherFocusReason);
}

// Whether a warning is present counts, not its text: an optional holding an empty string still
// shows the row and switches the button's title.
void NameSheet::setWarning(std::optional<QString> warning) {
    warning_ = std::move(warning);
    warningLabel_->setText(warning_.value_or(QString()));
    warningRow_->setVisible(warning_.has_value());
    actionButton_->setText(warning_ ? conflictActionTitle_ : actionTitle_);
}

void NameSheet::updateAction() {
    actionButton_->setEnabled(!trimmedName(nameField_->text()).isEmpty());
}

// For example, " Door " is checked as "Door". If that clashes, the warning shows and the sheet
// stays; a second press finds warning_ set, skips the check and commits "Door". Without a conflict
// check the first press commits.
void NameSheet::commit() {
    if (committed_)
        return;
    const QString name = trimmedName(nameField_->text());
    if (name.isEmpty())
        return;
    if (!warning_ && conflict_) {
        if (std::optional<QString> clash = conflict_(name)) {
            setWarning(std::move(clash));
            return;
        }
    }
    // Set before the callback, so a further call, even one made from within onCommit_, cannot
    // commit twice.
    committed_ = true;
    if (onCommit_)
        onCommit_(name);
    accept();
}

} // namespace velmora
