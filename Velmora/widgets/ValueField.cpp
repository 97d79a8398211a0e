#include "widgets/ValueField.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLocale>

#include <cmath>

namespace velmora {

ValueField::ValueField(const QString& title, int fractionDigits, QWidget* parent)
    : QLineEdit(parent), title_(title), fractionDigits_(std::max(0, fractionDigits)) {
    setAccessibleName(title);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Digits of equal width, so a changing number does not jitter.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF());
    setFont(digits);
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

std::optional<double> ValueField::parse(const QString& text) {
    const QLocale locale;
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void ValueField::setValue(double value) {
    value_ = value;
    if (hasFocus() && isModified())
        return;
    showValue();
}

void ValueField::showValue() {
    setText(format(value_, fractionDigits_));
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
