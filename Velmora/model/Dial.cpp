/*
 * Builds one table of adjustable tracking settings, in which an entry joins a name to a reader and
 * a writer that present the stored value as a double, with optional remote limits and an optional
 * on-screen row. makeTable fills it through small builders for axes, switches and plain numbers;
 * Dial::all keeps it from first use, Dial::named searches it, and remoteKeys derives the remote
 * names from it. Readers and writers act on the TrackingSettings they are given and apply no
 * limits: the ranges are only data here, for the caller to enforce.
 */
#include "model/Dial.h"

#include "tracking/SettingLimits.h"

#include <stdexcept>

namespace velmora {

namespace {

// Shared by toggle and freeze, whose readers give 0 or 1 whatever words are used to set them.
constexpr std::string_view switchValues = "on, off or toggle";

// The hold box's full size, where the settings keep its halves.
constexpr ClosedRange<double> holdBoxRange{SettingLimits::deadZone.lowerBound * 2,
                                           SettingLimits::deadZone.upperBound * 2};

// The limits and feel of one axis, the same for pan and tilt.
void addAxis(std::vector<Dial>& dials, const std::string& prefix,
             AxisMotionSettings TrackingSettings::*axis) {
    // Combines the axis and one of its members into a reader and writer pair. Both lambdas capture
    // the two member pointers by value, so they stay valid in the table after this function
    // returns.
    auto field = [axis](double AxisMotionSettings::*member) {
        return std::pair{[axis, member](const TrackingSettings& s) { return s.*axis.*member; },
                         [axis, member](TrackingSettings& s, double v) { s.*axis.*member = v; }};
    };
    auto [readSpeed, writeSpeed] = field(&AxisMotionSettings::maxSpeed);
    // The row is narrower than the remote range: 60 degrees per second lies within the stated
    // 0.1–100 but beyond the row's 0.5–30, so a stored value may fall outside what the row covers.
    dials.push_back({prefix + "MaxSpeed", Dial::Kind::number, readSpeed, writeSpeed,
                     Dial::Remote{SettingLimits::maxSpeed, "degrees per second, 0.1\u2013100"},
                     Dial::Row{"Max speed",
                               {0.5, 30},
                               "°/s",
                               false,
                               "The fastest the camera may move, however fast the subject goes."}});
    auto [readInertia, writeInertia] = field(&AxisMotionSettings::inertia);
    dials.push_back({prefix + "Inertia", Dial::Kind::number, readInertia, writeInertia,
                     Dial::Remote{SettingLimits::inertia, "0\u20131"},
                     Dial::Row{"Inertia",
                               {0, 1},
                               "",
                               true,
                               "Higher is heavier: slower to pick up speed and slower to settle."}});
    auto [readResponsiveness, writeResponsiveness] = field(&AxisMotionSettings::responsiveness);
    dials.push_back({prefix + "Responsiveness", Dial::Kind::number, readResponsiveness, writeResponsiveness,
                     Dial::Remote{SettingLimits::responsiveness, "0.1\u20135"},
                     Dial::Row{"Responsiveness",
                               {0.3, 3.0},
                               "",
                               false,
                               "How eagerly the camera closes the gap to the subject."}});
    // The status reports the hold box by its full size only (the axes' deadZone settings are its halves).
    auto [readHoldBox, writeHoldBox] = field(&AxisMotionSettings::deadZone);
    // Writes the same field as holdBoxWidth or holdBoxHeight, but as a half size: setting
    // panDeadZone to 0.2 makes holdBoxWidth read 0.4. It has no row, so only the full size is
    // offered on screen.
    dials.push_back({prefix + "DeadZone", Dial::Kind::number, readHoldBox, writeHoldBox,
                     Dial::Remote{SettingLimits::deadZone, "fraction of frame, 0\u20130.4", false},
                     std::nullopt});
}

// Presents a bool as a number: it reads as 1 or 0, and any non-zero value written turns it on.
Dial toggle(std::string name, bool TrackingSettings::*field) {
    return {std::move(name),
            Dial::Kind::switchWord,
            [field](const TrackingSettings& s) { return s.*field ? 1.0 : 0.0; },
            [field](TrackingSettings& s, double v) { s.*field = v != 0; },
            Dial::Remote{{0, 1}, switchValues},
            std::nullopt};
}

// The freeze switches are the inverse of the stored "follow" fields.
Dial freeze(std::string name, bool TrackingSettings::*enabled) {
    // Reading and writing must invert together. Writing 1 to tiltFreeze stores tiltEnabled as
    // false, which then reads back as 1; writing 0 lets the axis follow again.
    return {std::move(name),
            Dial::Kind::switchWord,
            [enabled](const TrackingSettings& s) { return s.*enabled ? 0.0 : 1.0; },
            [enabled](TrackingSettings& s, double v) { s.*enabled = v == 0; },
            Dial::Remote{{0, 1}, switchValues},
            std::nullopt};
}

// Passes the stored value through unscaled, so its ranges are in the setting's own unit. An empty
// remote or row leaves the dial out of that use.
Dial number(std::string name, double TrackingSettings::*field, std::optional<Dial::Remote> remote,
            std::optional<Dial::Row> row) {
    return {std::move(name),
            Dial::Kind::number,
            [field](const TrackingSettings& s) { return s.*field; },
            [field](TrackingSettings& s, double v) { s.*field = v; },
            remote,
            row};
}

std::vector<Dial> makeTable() {
    using Remote = Dial::Remote;
    using Row = Dial::Row;
    // Names must be unique: Dial::named returns the first match and remoteKeys keeps the first
    // entry, so a later duplicate would be unreachable by name.
    std::vector<Dial> dials;
    // The prefix becomes part of the names, giving panMaxSpeed and tiltMaxSpeed, so changing it
    // changes the keys remote callers use.
    addAxis(dials, "pan", &TrackingSettings::pan);
    addAxis(dials, "tilt", &TrackingSettings::tilt);
    dials.push_back(freeze("tiltFreeze", &TrackingSettings::tiltEnabled));
    dials.push_back(freeze("zoomFreeze", &TrackingSettings::zoomEnabled));

    dials.push_back(number("detectionSmoothing", &TrackingSettings::detectionSmoothing,
                           Remote{SettingLimits::detectionSmoothing, "0\u20131"},
                           Row{"Detection smoothing",
                               {0, 1},
                               "",
                               true,
                               "How heavily the person's box is steadied. Higher is calmer but reacts a "
                               "little later when they start to move."}));
    dials.push_back(toggle("autoSelect", &TrackingSettings::autoSelect));
    dials.push_back(toggle("glideIntoPresets", &TrackingSettings::glideIntoPresets));
    dials.push_back(toggle("pursueWhenLost", &TrackingSettings::pursueWhenLost));
    // An unset preset has to travel as a number, so 0 stands for none in both directions: an empty
    // setting reads as 0, and writing 0 empties it.
    dials.push_back({"lostPreset", Dial::Kind::wholeNumber,
                     [](const TrackingSettings& s) { return double(s.lostPreset.value_or(0)); },
                     [](TrackingSettings& s, double v) {
                         // The cast drops the fraction: 3.9 selects preset 3, and 0.9 becomes 0
                         // and so clears the preset.
                         const int preset = static_cast<int>(v);
                         s.lostPreset = preset == 0 ? std::nullopt : std::optional<int>(preset);
                     },
                     Remote{SettingLimits::lostPreset, "0\u2013100 (0 is none)"}, std::nullopt});
    dials.push_back(number("lostPresetDelay", &TrackingSettings::lostPresetDelay,
                           Remote{SettingLimits::lostPresetDelay, "0\u201360"},
                           Row{"Wait before going",
                               {0, 30},
                               "s",
                               false,
                               "How long the subject must be out of sight before the camera goes to the "
                               "preset."}));
    // Without a remote part this dial is left out of remoteKeys and can only be reached through
    // its row or by name.
    dials.push_back(number("lostPresetMoveTime", &TrackingSettings::lostPresetMoveTime, std::nullopt,
                           Row{"Move time", SettingLimits::lostPresetMoveTime, "s", false,
                               "How long the move to the preset takes."}));

    dials.push_back(number("framingX", &TrackingSettings::framingX,
                           Remote{SettingLimits::framing, "0\u20131 from the left"},
                           Row{"Aim left–right",
                               {0.05, 0.95},
                               "",
                               true,
                               "Where the subject's head sits in the frame. You can also use Position under "
                               "the picture, or turn on Edit Overlays and drag the aim point."}));
    dials.push_back(number("framingY", &TrackingSettings::framingY,
                           Remote{SettingLimits::framing, "0\u20131 from the top"},
                           Row{"Aim top–bottom", {0.05, 0.95}, "", true, ""}));
    dials.push_back(number("anticipation", &TrackingSettings::anticipation,
                           Remote{SettingLimits::anticipation, "0\u20131"},
                           Row{"Anticipation",
                               {0, 1},
                               "",
                               true,
                               "How much the camera matches a walking subject's speed, so it trails behind "
                               "less."}));

    // Switches the box separately from its size: turning it off leaves both half sizes stored, so
    // the same box is there when it is turned on again.
    dials.push_back(toggle("holdBox", &TrackingSettings::deadZoneEnabled));
    // Full sizes, remotely and on show; the settings keep half sizes. Reading doubles without a
    // clamp, so a half size stored remotely above 0.3 reads above the dial's 60 %.
    dials.push_back({"holdBoxWidth", Dial::Kind::number,
                     [](const TrackingSettings& s) { return s.pan.deadZone * 2; },
                     [](TrackingSettings& s, double v) { s.pan.deadZone = v * 0.5; },
                     Remote{holdBoxRange, "fraction of frame, 0\u20130.8"},
                     Row{"Width",
                         {0, 0.6},
                         "",
                         true,
                         "Size of the box around the aim point, as a share of the frame. With Edit Overlays "
                         "on you can also drag its edges in the picture."}});
    // The vertical twin of holdBoxWidth, on the tilt axis. Writing 0.5 stores a half size of 0.25,
    // which reads back as 0.5; the two factors must stay each other's inverse or the value would
    // drift with each round trip.
    dials.push_back(
        {"holdBoxHeight", Dial::Kind::number, [](const TrackingSettings& s) { return s.tilt.deadZone * 2; },
         [](TrackingSettings& s, double v) { s.tilt.deadZone = v * 0.5; },
         Remote{holdBoxRange, "fraction of frame, 0\u20130.8"}, Row{"Height", {0, 0.6}, "", true, ""}});
    dials.push_back(toggle("smartHoldBox", &TrackingSettings::smartDeadZone));
    // The row uses the full setting limits, unlike rows that offer a narrower part of them.
    dials.push_back(number("deadZoneSettleTime", &TrackingSettings::deadZoneSettleTime, std::nullopt,
                           Row{"Wait before growing back", SettingLimits::deadZoneSettleTime, "s", false,
                               "How long the subject must stay put before the box starts to return."}));
    dials.push_back(number("deadZoneGrowTime", &TrackingSettings::deadZoneGrowTime, std::nullopt,
                           Row{"Time to grow back", SettingLimits::deadZoneGrowTime, "s", false, ""}));
    return dials;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

} // namespace

const std::vector<Dial>& Dial::all() {
    // Built on the first call, with initialisation guarded by the language against concurrent
    // first calls. The table is const and never resized, so references to its dials stay valid
    // while the program runs.
    static const std::vector<Dial> table = makeTable();
    return table;
}

const Dial& Dial::named(std::string_view name) {
    // A linear search with an exact, case-sensitive match: panmaxspeed does not find panMaxSpeed.
    for (const Dial& dial : all())
        if (dial.name == name)
            return dial;
    // An unknown name is an error, not an empty result, so names from outside need checking first
    // or the exception caught.
    throw std::out_of_range("No dial " + quoted(name) + ".");
}

const std::map<std::string, std::string>& remoteKeys() {
    static const std::map<std::string, std::string> keys = [] {
        std::map<std::string, std::string> made;
        // Takes every dial with a remote part, panDeadZone and tiltDeadZone included, whatever
        // their remaining Remote fields say. The map orders the names alphabetically, so the
        // table's order is lost here.
        for (const Dial& dial : Dial::all())
            if (dial.remote)
                made.emplace(dial.name, std::string(dial.remote->values));
        return made;
    }();
    return keys;
}

} // namespace velmora
