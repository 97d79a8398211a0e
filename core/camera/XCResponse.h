#pragma once

#include "http/URL.h"
#include "tracking/CameraInfo.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The text side of the camera protocol: information answers are "key=value" lines.
struct XCResponse {
    XCResponse() = delete;

    using Values = std::map<std::string, std::string>;

    // Never fails: lines without "=" are skipped, a later key replaces an earlier one.
    static Values parse(std::string_view text);
    // Never fails: missing or unreadable keys keep the defaults of CameraInfo.
    static CameraInfo cameraInfo(const Values& values);
    // The "control.cgi" items that drive the head at the given velocities (degrees per second).
    static std::vector<URLQueryItem> driveQuery(double panVelocity, double tiltVelocity,
                                                const CameraInfo& info);
};

} // namespace velmora
