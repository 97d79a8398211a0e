#pragma once

#include <QLabel>
#include <QStringList>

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

    // The texts of states, for a label that shows one state at a time (shortened at the end only).
    // A longer text is never cut back to one of them: "Tracking off" shortened to "Tracking…"
    // would read as the opposite state. With `keepWhole` the label also asks for room for the
    // widest of them, so that none of them is ever shortened; the texts around it give way first.
    void setStateTexts(QStringList texts, bool keepWhole);
    // The text drawn at a width: the whole text, or its start and an ellipsis.
    QString shownText(int width) const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void keepRoomForStates();
    // Shortened in the middle: the text shown for the label's width.
    void elideMiddle();

    Elision elision_;
    QString fullText_;
    QColor textColor_;
    QStringList stateTexts_;
    bool keepStatesWhole_ = false;
};

} // namespace velmora
