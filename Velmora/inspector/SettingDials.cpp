#include "inspector/SettingDials.h"

#include "inspector/ConfigEdits.h"
#include "model/CameraModel.h"
#include "widgets/DialRow.h"

namespace velmora {

DialRow* SettingDials::add(const QString& title, ClosedRange<double> range, const QString& unit, bool percent,
                           const QString& help, Read read, Write write) {
    auto* row = new DialRow(title, range, unit, percent, help);
    std::weak_ptr<CameraModel> camera = camera_;
    QObject::connect(row, &DialRow::valueEdited, row, [camera, write = std::move(write)](double value) {
        if (auto model = camera.lock())
            editSettings(*model, [&](TrackingSettings& settings) { write(settings, value); });
    });
    dials_.push_back({row, std::move(read)});
    row->setValue(dials_.back().read(camera_->config().settings));
    return row;
}

void SettingDials::refresh() const {
    const TrackingSettings& settings = camera_->config().settings;
    for (const Dial& dial : dials_)
        dial.row->setValue(dial.read(settings));
}

} // namespace velmora
