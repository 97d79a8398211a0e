#pragma once

#include <QLineEdit>

namespace velmora {

// The numeric field of one zone edge: degrees in the user's locale with exactly one decimal, in
// digits of equal width. It commits like the dial fields: a number typed and then Return or leaving
// the field emits valueCommitted; text that is no finite number commits nothing and the field shows
// the value again. Showing a value never commits it.
class EdgeField : public QLineEdit {
    Q_OBJECT
public:
    explicit EdgeField(const QString& title, QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setValue(double value);
    double value() const { return value_; }

    static QString format(double value);

Q_SIGNALS:
    void valueCommitted(double value);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void commit();
    void showValue();

    QString title_;
    double value_ = 0;
};

} // namespace velmora
