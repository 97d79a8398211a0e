#pragma once

#include "tracking/Rect.h"
#include "tracking/TrackingSettings.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class CameraModel;
class DialRow;

// The dial rows of one tab over the camera's tracking settings. Each row shows what `read` gives
// and, when the user moves its slider or commits its field, stores the value through `write` as
// one edit of the camera's settings. refresh() shows the current settings and writes nothing.
class SettingDials {
public:
    using Read = std::function<double(const TrackingSettings&)>;
    using Write = std::function<void(TrackingSettings&, double)>;

    explicit SettingDials(std::shared_ptr<CameraModel> camera) : camera_(std::move(camera)) {}

    // The new row has no parent yet: the caller places it.
    DialRow* add(const QString& title, ClosedRange<double> range, const QString& unit, bool percent,
                 const QString& help, Read read, Write write);
    void refresh() const;

private:
    struct Dial {
        DialRow* row;
        Read read;
    };
    std::shared_ptr<CameraModel> camera_;
    std::vector<Dial> dials_;
};

} // namespace velmora
