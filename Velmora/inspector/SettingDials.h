#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace velmora {

class CameraModel;
class DialRow;
struct Dial;

// The dial rows of one tab over the camera's tracking settings, made from the dial table. Each row
// shows what the dial reads and, when the user moves its slider or commits its field, stores the
// value through the dial as one edit of the camera's settings. refresh() shows the current settings
// and writes nothing.
class SettingDials {
public:
    explicit SettingDials(std::shared_ptr<CameraModel> camera) : camera_(std::move(camera)) {}

    // The row of the named dial, which must have one. The new row has no parent yet: the caller
    // places it.
    DialRow* add(std::string_view name);
    void refresh() const;

private:
    struct Shown {
        DialRow* row;
        const Dial* dial;
    };
    std::shared_ptr<CameraModel> camera_;
    std::vector<Shown> dials_;
};

} // namespace velmora
