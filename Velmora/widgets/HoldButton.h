#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace velmora {

// A press-and-hold button: `onPress` runs once when the left button goes down on it and
// `onRelease` once when that press ends, wherever the pointer is by then. Unlike a push button it
// does not release when the pointer leaves it or press again when the pointer comes back, so a
// held arrow sends exactly one start and one stop. A press cut short because the button is hidden,
// disabled or destroyed also ends with `onRelease`, so a camera is never left moving.
class HoldButton : public QWidget {
    Q_OBJECT
public:
    HoldButton(const QString& title, const QString& systemImage, std::function<void()> onPress,
               std::function<void()> onRelease, QWidget* parent = nullptr);
    ~HoldButton() override;

    QString title() const { return title_; }
    QString systemImage() const { return systemImage_; }
    bool pressed() const { return pressed_; }

    QSize sizeHint() const override { return QSize(40, 30); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void press();
    void release();

    QString title_;
    QString systemImage_;
    std::function<void()> onPress_;
    std::function<void()> onRelease_;
    bool pressed_ = false;
};

} // namespace velmora
