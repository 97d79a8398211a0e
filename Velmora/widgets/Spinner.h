#pragma once

#include <QTimer>
#include <QWidget>

namespace velmora {

// A small progress indicator: an arc turning while shown.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace velmora
