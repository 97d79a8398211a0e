#pragma once

#include "tracking/Rect.h"

#include <QWidget>

class QLabel;
class QSlider;

namespace velmora {

class ValueField;

// One dial: the title, a numeric field with its unit, and a slider under them; the help text is the
// whole row's tooltip. A percent dial holds a fraction 0...1 and shows it ×100 with no decimals and
// "%"; other dials show up to 2 decimals and their unit (none when empty).
//
// The row shows what the owner gives it with setValue and writes nothing back by itself: when the
// user moves the slider (every intermediate position) or commits the field, valueEdited carries the
// new value in the setting's own units, clamped into the range. A value outside the range is shown
// as it is, with the slider at the nearer end.
class DialRow : public QWidget {
    Q_OBJECT
public:
    DialRow(const QString& title, ClosedRange<double> range, const QString& unit, bool percent,
            const QString& help = QString(), QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }

    QString title() const { return title_; }
    ClosedRange<double> range() const { return range_; }
    bool isPercent() const { return percent_; }
    double scale() const { return percent_ ? 100.0 : 1.0; }

    // What a committed field number t stores: t divided by the scale, clamped into the range.
    double valueForTyped(double typed) const;

    // Slider positions over the range; fine enough to be continuous on any screen.
    static constexpr int sliderSteps = 10000;
    // The positions an arrow key moves the slider: a hundredth of the range.
    static constexpr int keyStep = sliderSteps / 100;

Q_SIGNALS:
    void valueEdited(double value);

private:
    void showValue();
    double valueForSlider(int position) const;
    int sliderPosition(double value) const;

    QString title_;
    ClosedRange<double> range_;
    bool percent_;
    double value_ = 0;
    ValueField* field_;
    QSlider* slider_;
    QLabel* unitLabel_;
};

} // namespace velmora
