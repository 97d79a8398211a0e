#pragma once

#include <QLineEdit>

#include <functional>
#include <optional>

namespace velmora {

// A compact numeric field in the user's locale: the value is shown with at most `fractionDigits`
// decimals (no trailing zeros) and the locale's separators. A typed number is committed on Return
// or when the field loses the focus; text that is no finite number commits nothing and the field
// shows the value again. The field never writes its value on its own: setValue only shows a value,
// and valueCommitted tells the owner what the user typed, which the owner may clamp or scale.
// A formatter may write the value another way (the zone edges: always one decimal).
class ValueField : public QLineEdit {
    Q_OBJECT
public:
    using Formatter = std::function<QString(double value)>;

    ValueField(const QString& title, int fractionDigits, QWidget* parent = nullptr);

    QString title() const { return title_; }
    int fractionDigits() const { return fractionDigits_; }

    // Shows a value. While the user is editing, the text typed so far is kept.
    void setValue(double value);
    double value() const { return value_; }

    // How the field writes a number, and how it reads one (nothing for text that is no finite
    // number). Both in the current default locale.
    static QString format(double value, int fractionDigits);
    static std::optional<double> parse(const QString& text);
    // Exactly one decimal, for degrees of a direction.
    static QString formatOneDecimal(double value);

    // Writes values with `formatter` from now on (none: the fraction digits' default).
    void setFormatter(Formatter formatter);

Q_SIGNALS:
    void valueCommitted(double value);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void commit();
    void showValue();

    QString title_;
    int fractionDigits_;
    Formatter formatter_;
    double value_ = 0;
};

} // namespace velmora
