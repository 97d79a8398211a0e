#pragma once

#include <QStringList>
#include <QWidget>

namespace velmora {

// A segmented picker: a row of segments of which one (or none) is selected, the selected one filled
// with the dark blue accent. It shows what its owner tells it: a click does not move the selection
// but emits segmentChosen, and the owner sets the selection from its model, so the picker always
// shows the model's value (a choice the model does not take leaves it where it was).
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    // `label` is not drawn; it is the accessible name.
    SegmentedPicker(const QString& label, const QStringList& segments, QWidget* parent = nullptr);

    QStringList segments() const { return segments_; }
    // -1 for none.
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QString currentText() const;

    void setSmall(bool small);
    QRect segmentRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void segmentChosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int segmentAt(const QPoint& point) const;
    int segmentWidth(int index) const;

    QStringList segments_;
    int current_ = -1;
    int pressed_ = -1;
    bool small_ = false;
};

} // namespace velmora
