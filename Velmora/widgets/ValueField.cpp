#include "widgets/ValueField.h"

#include "widgets/TextStyle.h"

#include <QKeyEvent>
#include <QLocale>

#include <cmath>

namespace velmora {

ValueField::ValueField(const QString& title, int fractionDigits, QWidget* parent)
    : QLineEdit(parent), title_(title), fractionDigits_(std::max(0, fractionDigits)) {
    setAccessibleName(title);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits of equal width, so a changing number does not jitter.
    setFont(monospacedDigitFont(font()));
    setFixedWidth(64);
    showValue();
}

QString ValueField::format(double value, int fractionDigits) {
    const QLocale locale;
    if (!std::isfinite(value))
        return locale.toString(value);
    QString text = locale.toString(value, 'f', std::max(0, fractionDigits));
    const QString point = locale.decimalPoint();
    if (fractionDigits > 0 && text.contains(point)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // Rounding may leave a negative zero ("-0").
    const QString negativeZero = locale.negativeSign() + locale.zeroDigit();
    if (text == negativeZero)
        text = locale.zeroDigit();
    return text;
}

QString ValueField::formatOneDecimal(double value) {
    const QLocale locale;
    QString text = locale.toString(value, 'f', 1);
    // Rounding may leave a negative zero.
    if (std::isfinite(value) && std::abs(value) < 0.05)
        text = locale.toString(0.0, 'f', 1);
    return text;
}

std::optional<double> ValueField::parse(const QString& text) {
    const QLocale locale;
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void ValueField::setFormatter(Formatter formatter) {
    formatter_ = std::move(formatter);
    showValue();
}

void ValueField::setValue(double value) {
    value_ = value;
    if (hasFocus() && isModified())
        return;
    showValue();
}

void ValueField::showValue() {
    setText(formatter_ ? formatter_(value_) : format(value_, fractionDigits_));
    setModified(false);
}

void ValueField::commit() {
    if (!isModified()) {
        showValue();
        return;
    }
    const std::optional<double> typed = parse(text());
    setModified(false);
    if (typed)
        Q_EMIT valueCommitted(*typed);
    // The owner answered with setValue when it stored something; otherwise the old value returns.
    showValue();
}

void ValueField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commit();
        // Return belongs to the field: it must not press a dialog's default button as well.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ValueField::focusOutEvent(QFocusEvent* event) {
    commit();
    QLineEdit::focusOutEvent(event);
}

} // namespace velmora
