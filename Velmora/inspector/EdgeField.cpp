/*
 * Keeps a number apart from the text that shows it, and uses the line edit's modified flag to tell
 * typing from display. Return and loss of focus both run commit(), which only emits the number:
 * the receiver must call setValue() for it to stay.
 */
#include "inspector/EdgeField.h"

#include "widgets/Fonts.h"
#include "widgets/ValueField.h"

#include <QKeyEvent>
#include <QLocale>

#include <cmath>

namespace velmora {

EdgeField::EdgeField(const QString& title, QWidget* parent) : QLineEdit(parent), title_(title) {
    setAccessibleName(title);
    setToolTip(QStringLiteral("Direction from the camera, in degrees."));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(monospacedDigitFont(font()));
    setFixedWidth(72);
    showValue();
}

QString EdgeField::format(double value) {
    const QLocale locale;
    QString text = locale.toString(value, 'f', 1);
    // Rounding may leave a negative zero.
    if (std::isfinite(value) && std::abs(value) < 0.05)
        text = locale.toString(0.0, 'f', 1);
    return text;
}

void EdgeField::setValue(double value) {
    value_ = value;
    // Unfinished typing is left alone; the new value waits in value_.
    if (hasFocus() && isModified())
        return;
    showValue();
}

void EdgeField::showValue() {
    setText(format(value_));
    setModified(false);
}

void EdgeField::commit() {
    // Untouched text is never parsed: 12.34 shows as 12.3, and committing that would lose
    // precision.
    if (!isModified()) {
        showValue();
        return;
    }
    const std::optional<double> typed = ValueField::parse(text());
    // Cleared before the signal so that a receiver's setValue() passes its guard.
    setModified(false);
    if (typed)
        Q_EMIT valueCommitted(*typed);
    showValue();
}

void EdgeField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void EdgeField::focusOutEvent(QFocusEvent* event) {
    commit();
    QLineEdit::focusOutEvent(event);
}

} // namespace velmora
