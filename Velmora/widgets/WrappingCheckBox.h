#pragma once

#include <QCheckBox>

namespace velmora {

// A check box whose label wraps onto more lines in a narrow column instead of asking for its whole
// one-line width, which would widen the window.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int indicatorWidth() const;
    QRect textRect(int width) const;
};

} // namespace velmora
