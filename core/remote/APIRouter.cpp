/*
 * Matches the pieces of a request path against fixed shapes and returns either a command or an
 * APIError with status 400 or 404. The path is split and decoded first; route then takes off
 * "api", settles the requests that name no camera, and reads the rest as camera, action and
 * arguments. Two helpers read the optional query items of preset recall and the dev frame. Nothing
 * is kept between calls.
 */
#include "remote/APIRouter.h"

#include <vector>

namespace velmora {

namespace {

const char* const unknownPath = "Unknown path. Try /api/status.";
const char* const unknownAction = "Unknown action.";

// Splits before decoding, so an escaped slash stays inside its piece: "/api/cameras/A%2FB" gives
// "api", "cameras" and "A/B". Empty pieces are dropped, so doubled or trailing slashes change
// nothing.
std::vector<std::string> pathPieces(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view piece = path.substr(start, end - start);
        if (!piece.empty()) {
            // A piece whose escapes do not decode to UTF-8 is used as it stands.
            auto decoded = text::percentDecode(piece);
            pieces.push_back(decoded ? *decoded : text::replacingInvalidUTF8(piece));
        }
        // After the last piece end is path.size(), so start becomes one more than that and the
        // loop ends.
        start = end + 1;
    }
    return pieces;
}

// Null means the item is absent, as distinct from present but empty. The pointer leads into the
// query and is valid only as long as that map.
const std::string* item(const APICommand::Values& query, const char* name) {
    auto it = query.find(name);
    return it == query.end() ? nullptr : &it->second;
}

APIRouter::Result recallPreset(const std::string& camera, const std::string& preset,
                               const APICommand::Values& query) {
    std::optional<double> time;
    if (const std::string* value = item(query, "time")) {
        time = text::readDecimal(*value);
        if (!time)
            return APIError(400, "time needs a number of seconds.");
    }
    return APICommand(APICommand::RecallCameraPreset{camera, preset, time});
}

APIRouter::Result devFrame(const std::string& camera, const APICommand::Values& query) {
    int width = 1920;
    if (const std::string* value = item(query, "width")) {
        // Text that is no integer leaves the default of 1920, but a number out of range is
        // refused: width=100 gives a 400.
        if (auto n = text::readInteger(*value)) {
            if (*n < 160 || *n > 7680)
                return APIError(400, "width is 160\u20137680 pixels.");
            width = static_cast<int>(*n);
        }
    }
    const std::string* format = item(query, "format");
    // Only the exact text "svg" counts; "SVG" gives false.
    bool svg = format && *format == "svg";
    std::optional<bool> wallMarkers;
    // An unreadable value leaves wallMarkers empty, and a readable one other than on gives false.
    if (const std::string* bars = item(query, "bars"))
        if (auto s = Switch::parse(*bars))
            wallMarkers = *s == Switch::on;
    return APICommand(APICommand::DevFrame{camera, width, svg, wallMarkers});
}

} // namespace

APIRouter::Result APIRouter::route(std::string_view path, const APICommand::Values& query) {
    std::vector<std::string> pieces = pathPieces(path);
    // The test for emptiness must come first, because pieces[0] does not exist for a path such as
    // "/".
    if (pieces.empty() || pieces[0] != "api")
        return APIError(404, unknownPath);
    std::vector<std::string> r(pieces.begin() + 1, pieces.end());

    if (r.size() == 1 && (r[0] == "status" || r[0] == "cameras"))
        return APICommand(APICommand::Status{});
    if (r.size() == 2 && r[0] == "presets")
        return APICommand(APICommand::ApplyAllCamerasPreset{r[1]});
    if (r.size() < 2 || r[0] != "cameras")
        return APIError(404, unknownPath);

    // The checks above guarantee at least two pieces here. This is a reference into r, so r must
    // stay unchanged until the command has been built.
    const std::string& c = r[1];
    std::vector<std::string> t(r.begin() + 2, r.end());
    if (t.empty())
        return APICommand(APICommand::CameraStatus{c});
    const std::string& action = t[0];
    std::size_t n = t.size();

    // Each action is tested together with its number of pieces, so a known action with a piece
    // missing or left over, such as "/api/cameras/1/tracking", ends at the 404 below.
    if (action == "diagnostics" && n == 1)
        return APICommand(APICommand::Diagnostics{c});
    if (action == "tracking" && n == 2) {
        auto s = Switch::parse(t[1]);
        if (!s)
            return APIError(400, "Use on, off or toggle.");
        return APICommand(APICommand::Tracking{c, *s});
    }
    if (action == "connect" && n == 1)
        return APICommand(APICommand::Connection{c, true});
    if (action == "disconnect" && n == 1)
        return APICommand(APICommand::Connection{c, false});
    if (action == "set" && n == 1) {
        if (query.empty())
            return APIError(400, "No settings given, e.g. ?panMaxSpeed=5");
        return APICommand(APICommand::Set{c, query});
    }
    if (action == "subject" && n == 2) {
        auto a = APICommand::subjectActionFromRawValue(t[1]);
        if (!a)
            return APIError(400, "Use next or clear.");
        return APICommand(APICommand::Subject{c, *a});
    }
    if (action == "tracking-preset" && n == 2)
        return APICommand(APICommand::ApplySettingsPreset{c, t[1]});
    if (action == "preset" && n == 2)
        return recallPreset(c, t[1], query);
    if (action == "shot" && n == 2) {
        // Letter case is levelled here, so "Full" is accepted and passed on as "full"; the action
        // words themselves must match exactly.
        std::string size = text::asciiLowercased(t[1]);
        if (size != "close" && size != "medium" && size != "cowboy" && size != "full")
            return APIError(400, "Use close, medium, cowboy or full.");
        return APICommand(APICommand::Shot{c, size});
    }
    if (action == "dev-frame" && n == 1)
        return devFrame(c, query);
    if (action == "zones" && n == 3) {
        // "set" shares its position with the switch words and must be tested before them.
        // "/api/cameras/1/zones/2/set?dwell=5" becomes a ZoneSet for camera "1" and zone "2".
        if (t[2] == "set") {
            if (query.empty())
                return APIError(400, "No settings given, e.g. ?dwell=5");
            return APICommand(APICommand::ZoneSet{c, t[1], query});
        }
        auto s = Switch::parse(t[2]);
        if (!s)
            return APIError(400, "Use on, off, toggle or set.");
        return APICommand(APICommand::ZoneEnabled{c, t[1], *s});
    }
    return APIError(404, unknownAction);
}

} // namespace velmora
