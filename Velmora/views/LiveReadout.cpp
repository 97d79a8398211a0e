#include "views/LiveReadout.h"

#include "model/CameraModel.h"
#include "widgets/TextStyle.h"

#include <QLocale>

namespace velmora {

LiveReadout::LiveReadout(std::shared_ptr<CameraModel> camera, QWidget* parent)
    : QLabel(parent), camera_(std::move(camera)) {
    setTextFormat(Qt::PlainText);
    setFont(monospacedDigitFont(font()));
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(palette()));
    setPalette(secondary);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFixedWidth(300);
    connect(camera_.get(), &CameraModel::snapshotChanged, this, [this] { setText(readout()); });
    setText(readout());
}

QString LiveReadout::readout() const {
    const CameraSnapshot& snapshot = camera_->snapshot();
    if (!snapshot.ptz)
        return QString();
    const QLocale locale;
    auto degrees = [&](double v) { return locale.toString(v, 'f', 1) + QStringLiteral("°"); };
    QString text = QStringLiteral("Pan ") + degrees(snapshot.ptz->pan) + QStringLiteral("  Tilt ") +
                   degrees(snapshot.ptz->tilt) + QStringLiteral("  View ") + degrees(snapshot.ptz->hfov);
    if (snapshot.connection == ConnectionStatus::connected)
        text += QStringLiteral("   ") + locale.toString(snapshot.framesPerSecond, 'f', 0) +
                QStringLiteral(" fps");
    return text;
}

} // namespace velmora
