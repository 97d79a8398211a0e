#pragma once

#include <QLabel>

namespace velmora {

// A one-line text that is shortened with an ellipsis when it does not fit, so that the controls
// beside it keep their places. text() stays the full text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    // A colour of its own for the text (invalid: the palette's). It holds also where a style sheet
    // of an enclosing list replaces the palettes of the widgets inside it.
    void setTextColor(const QColor& colour);
    QColor textColor() const { return textColor_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fullText_;
    QColor textColor_;
};

} // namespace velmora
