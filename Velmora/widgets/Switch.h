#pragma once

#include "widgets/DarkBlueSwitchStyle.h"

#include <QAbstractButton>

namespace velmora {

// An on/off switch with an optional text label before it, drawn with DarkBlueSwitchStyle. Every
// switch of the main window is one of these.
//
// A switch that shows model state (tracking) keeps no value of its own: with `followsModel` on, a
// click does not move it but emits flipRequested with the wanted position; the owner asks the model
// and calls setChecked when the model reports the change. Otherwise it behaves like any checkable
// button (toggled(bool)).
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(const QString& label = QString(), QWidget* parent = nullptr);

    void setControlSize(DarkBlueSwitchStyle::ControlSize size);
    DarkBlueSwitchStyle::ControlSize controlSize() const { return size_; }

    // A hidden label is not drawn but stays the accessible name.
    void setLabelVisible(bool visible);
    bool isLabelVisible() const { return labelVisible_; }

    // A label that wraps onto more lines when the switch is narrow (form rows), instead of asking
    // for its whole one-line width (the bar under the picture, whose labels keep their width).
    void setLabelWraps(bool wraps);
    bool labelWraps() const { return wraps_; }

    void setFollowsModel(bool follows) { followsModel_ = follows; }
    bool followsModel() const { return followsModel_; }

    // The track's rectangle inside the widget.
    QRect trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void flipRequested(bool wanted);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override;

private:
    static constexpr int labelSpacing = 6;
    // Room round the track for the focus ring.
    static constexpr int focusMargin = 4;
    DarkBlueSwitchStyle::ControlSize size_ = DarkBlueSwitchStyle::ControlSize::regular;
    bool labelVisible_ = true;
    bool wraps_ = false;
    bool followsModel_ = false;
};

} // namespace velmora
