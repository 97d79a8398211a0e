#pragma once

#include <QLabel>

namespace velmora {

// A one-line text that is shortened with an ellipsis when it does not fit, so that the controls
// beside it keep their places. fullText() is always the whole text.
//
// Shortened at the end (names, statuses), the label draws the shortened text itself and text()
// stays the full text. Shortened in the middle (paths, whose two ends say the most), the label
// shows the shortened text as its text(), selectable, with the whole text as its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    enum class Elision { end, middle };

    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);
    ElidedLabel(Elision elision, const QString& text, QWidget* parent = nullptr);

    Elision elision() const { return elision_; }
    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    // A colour of its own for the text (invalid: the palette's); shortened at the end only. It
    // holds also where a style sheet of an enclosing list replaces the palettes of the widgets
    // inside it.
    void setTextColor(const QColor& colour);
    QColor textColor() const { return textColor_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shortened in the middle: the text shown for the label's width.
    void elideMiddle();

    Elision elision_;
    QString fullText_;
    QColor textColor_;
};

} // namespace velmora
