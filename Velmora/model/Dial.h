#pragma once

#include "tracking/Rect.h"
#include "tracking/TrackingSettings.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One setting of a camera's tracking settings as the remote control and the inspector's dials
// reach it, declared once in the table all(): its name (the remote key), how it is read from and
// written to the settings, the range and description of the remote `set`, whether the remote
// status reports it, and the inspector's dial row (title, range, unit, help) when it has one.
// The table knows no request text: the remote control reads values and applies them with it.
//
// A value travels as a double in the setting's remote units: a switch is 0 or 1, a whole number
// is cut toward zero before it is written.
struct Dial {
    enum class Kind { number, wholeNumber, switchWord };

    // What the remote `set` takes, clamped into `range`, and whether `status` reports it.
    struct Remote {
        ClosedRange<double> range;
        std::string_view values; // a short description for people
        bool inStatus = true;
    };
    // The inspector's row. A percent dial holds a fraction and shows it ×100.
    struct Row {
        std::string_view title;
        ClosedRange<double> range;
        std::string_view unit;
        bool percent = false;
        std::string_view help;
    };

    std::string name;
    Kind kind = Kind::number;
    std::function<double(const TrackingSettings&)> read;
    std::function<void(TrackingSettings&, double)> write;
    std::optional<Remote> remote; // none: the inspector's own
    std::optional<Row> row;       // none: remote only

    // Every dial, in the inspector's order.
    static const std::vector<Dial>& all();
    // The dial of that name; throws std::out_of_range for an unknown one.
    static const Dial& named(std::string_view name);
};

// Each key a remote request may set, with the description of its values.
const std::map<std::string, std::string>& remoteKeys();

} // namespace velmora
