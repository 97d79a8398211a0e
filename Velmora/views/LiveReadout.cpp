/*
 * Shows a camera's pose as label text, rebuilt from the model's snapshot at each snapshotChanged.
 * The member readout picks the values and decides whether there is a frame rate, and the static
 * one formats them; the constructor also uses the static one to measure the label's width.
 */
#include "views/LiveReadout.h"

#include "model/CameraModel.h"
#include "widgets/TextStyle.h"

#include <QLocale>

#include <algorithm>

namespace velmora {

LiveReadout::LiveReadout(std::shared_ptr<CameraModel> camera, QWidget* parent)
    : QLabel(parent), camera_(std::move(camera)) {
    setTextFormat(Qt::PlainText);
    setFont(monospacedDigitFont(font()));
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    setPalette(secondary);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // At least as wide as the longest readout in this font, so that the frame rate is never cut off.
    setFixedWidth(std::max(300, fontMetrics().horizontalAdvance(readout(-180, -90, 100, 120)) + 4));
    connect(camera_.get(), &CameraModel::snapshotChanged, this, [this] { setText(readout()); });
    // The signal reports later changes, so the present snapshot is shown here.
    setText(readout());
}

QString LiveReadout::readout() const {
    const CameraSnapshot& snapshot = camera_->snapshot();
    if (!snapshot.ptz)
        return QString();
    // A known pose stays in the text while the camera is not connected; just the frame rate is
    // left out.
    return readout(snapshot.ptz->pan, snapshot.ptz->tilt, snapshot.ptz->hfov,
                   snapshot.connection == ConnectionStatus::connected
                       ? std::optional<double>(snapshot.framesPerSecond)
                       : std::nullopt);
}

// In an English locale 12.34, -5, 60 and 29.97 give "Pan 12.3°  Tilt -5.0°  View 60.0°   30 fps".
QString LiveReadout::readout(double pan, double tilt, double view, std::optional<double> framesPerSecond) {
    const QLocale locale;
    auto degrees = [&](double v) { return locale.toString(v, 'f', 1) + QStringLiteral("°"); };
    QString text = QStringLiteral("Pan ") + degrees(pan) + QStringLiteral("  Tilt ") + degrees(tilt) +
                   QStringLiteral("  View ") + degrees(view);
    if (framesPerSecond)
        text += QStringLiteral("   ") + locale.toString(*framesPerSecond, 'f', 0) + QStringLiteral(" fps");
    return text;
}

} // namespace velmora
