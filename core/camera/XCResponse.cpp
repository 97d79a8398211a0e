/*
 * Translates between the camera's "key=value" text and the program's own values. An answer goes
 * through parse into a map, from which cameraInfo picks the model, speed limits, preset times and
 * presets. driveQuery works the other way and turns velocities into query items, held within the
 * limits of a CameraInfo. Speeds travel as hundredths, so both directions scale by 100. Nothing is
 * kept between calls.
 */
#include "camera/XCResponse.h"

#include "http/HTTPText.h"
#include "text/Text.h"

#include <cmath>
#include <limits>

namespace velmora {

XCResponse::Values XCResponse::parse(std::string_view text) {
    Values values;
    for (std::string_view line : http::splitLines(text)) {
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        // Besides "k=v" this accepts "k:=v" and "k==v": the split is at the first "=", so the
        // extra sign ends up closing the key or opening the value, and just one is removed.
        if (key.ends_with(':'))
            key.remove_suffix(1);
        else if (value.starts_with('='))
            value.remove_prefix(1);
        values[std::string(key)] = std::string(value);
    }
    return values;
}

namespace {

std::optional<double> number(const XCResponse::Values& values, const std::string& key) {
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return http::parseDouble(it->second);
}

// Empty pieces are dropped, so "p..3" yields "p" and "3". The views point into the text behind
// `key`, which must outlive them.
std::vector<std::string_view> pieces(std::string_view key) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= key.size()) {
        auto dot = key.find('.', start);
        auto end = dot == std::string_view::npos ? key.size() : dot;
        if (end > start)
            out.push_back(key.substr(start, end - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return out;
}

} // namespace

CameraInfo XCResponse::cameraInfo(const Values& values) {
    CameraInfo info;
    if (auto it = values.find("s.hardware"); it != values.end())
        info.model = it->second;
    // A slowest speed that is not a positive number would turn every stop into a "speed 0" move.
    if (auto v = number(values, "c.1.pan.speed.min"); v && std::isfinite(*v) && *v > 0)
        info.minSpeed = *v / 100;
    if (auto v = number(values, "c.1.pan.speed.max"))
        info.maxSpeed = *v / 100;
    // Only a real, non-negative, ordered pair of times makes a preset-time range.
    auto lo = number(values, "p.ptztime.min");
    auto hi = number(values, "p.ptztime.max");
    if (lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && *lo >= 0 && *hi >= *lo)
        info.presetTimeRange = ClosedRange<double>{*lo / 1000, *hi / 1000};

    for (const auto& [key, name] : values) {
        auto p = pieces(key);
        if (p.size() != 4 || p[0] != "p" || p[2] != "name" || p[3] != "utf8")
            continue;
        auto n = text::readInteger(p[1]);
        // This test has to come before the cast to int below, which could otherwise file a preset
        // under a different number.
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            continue;
        auto content = values.find("p." + text::decimal(*n) + ".content");
        // A content entry decides alone when present: "enabled" keeps even a preset with an empty
        // name. Without one, a non-empty name marks the preset as taken.
        const bool taken = content != values.end() ? content->second == "enabled" : !name.empty();
        if (taken)
            info.presets[static_cast<int>(*n)] = name;
    }
    return info;
}

std::vector<URLQueryItem> XCResponse::driveQuery(double panVelocity, double tiltVelocity,
                                                 const CameraInfo& info) {
    // The range is made safe for any reported numbers: a bad minimum reads as the default, a
    // maximum that is not a number or below the minimum gives way to the minimum.
    const double lo = std::isfinite(info.minSpeed) && info.minSpeed > 0 ? info.minSpeed : 0.1;
    double hi = info.maxSpeed;
    if (!(hi >= lo))
        hi = lo;
    std::vector<URLQueryItem> items;
    auto axis = [&](const std::string& name, double v, const char* positive, const char* negative) {
        // With a slowest speed of 0.5, a velocity of 0.2 stops the axis, while 0.3 is raised to
        // 0.5 and sent as 50. NaN fails the comparison and also stops it.
        if (std::abs(v) >= 0.5 * lo) {
            double hundredths = std::round(std::min(std::max(std::abs(v), lo), hi) * 100);
            hundredths = std::min(hundredths, 1e15); // an absurd maximum still gives a number
            items.push_back({name + ".speed.mode.dir", "manual"});
            items.push_back({name + ".speed.dir", text::decimal(static_cast<std::int64_t>(hundredths))});
            items.push_back({name, v > 0 ? positive : negative});
        } else {
            items.push_back({name, "stop"});
        }
    };
    axis("c.1.pan", panVelocity, "right", "left");
    axis("c.1.tilt", tiltVelocity, "up", "down");
    return items;
}

} // namespace velmora
