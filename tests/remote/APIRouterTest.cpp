/*
 * Checks how a path and its query items become either a typed command or an APIError, how a
 * caller's text picks one element of a list, and how words become a Switch. The first two tests
 * and the word checks walk tables or word lists, so a new rule is usually a new row. The calls go
 * straight to the functions with literal input, without a server or socket, and the tests share no
 * state, so they can run in any order. Routing rows depend on the switch words too, since a path
 * may end in one.
 */
#include "remote/APIRouter.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora {
namespace {

using Values = APICommand::Values;
using C = APICommand;

// One row of the routing table. The path is still percent-encoded, as "Stage%20left" shows, while
// the query arrives already split into names and values.
struct RouteCase {
    std::string path;
    Values query;
    APIRouter::Result expected;
};

// Gives a failed comparison a readable text, such as "404 Unknown action." for an error. For a
// command it gives only the index of the alternative held, so two commands of one kind with
// different fields read the same, and the fields must then be compared by hand. Testing for the
// error first keeps std::get from throwing.
std::string describe(const APIRouter::Result& result) {
    if (auto* error = std::get_if<APIError>(&result))
        return std::to_string(error->status) + " " + error->message;
    return "command #" + std::to_string(std::get<APICommand>(result).value.index());
}

// Letter case matters in the fixed parts of a path and in the subject actions: "API", "Tracking",
// "SET" and "Next" are refused. Switch words and shot sizes ignore it, and the shot is handed on
// in lower case, so "FULL" becomes "full".
TEST(APIRouterTest, RoutesPathsAndQueriesToCommandsOrErrors) {
    // Expected when the path leads to no known resource, which includes a missing preset name and
    // surplus parts after one.
    const APIError unknownPath(404, "Unknown path. Try /api/status.");
    // Expected once a camera has been named but what follows it fits no action, whether through a
    // wrong word, a missing argument or one part too many.
    const APIError unknownAction(404, "Unknown action.");
    // Empty path parts are dropped, so "/api//status" equals "/api/status". A width that cannot be
    // read as an integer, including one that overflows, falls back to 1920, but a readable one out
    // of range, like 100, is an error; both 160 and 7680 are allowed. A time is stricter: it must
    // be a finite number without surrounding space, so "inf" and " 2" are errors while "-1e3"
    // gives -1000.
    const std::vector<RouteCase> cases = {
        {"/api/status", {}, C(C::Status{})},
        {"/api/cameras", {}, C(C::Status{})},
        {"/api/cameras/", {}, C(C::Status{})},
        {"/api//status", {}, C(C::Status{})},
        {"/api", {}, unknownPath},
        {"/", {}, unknownPath},
        {"", {}, unknownPath},
        {"/api/status/x", {}, unknownPath},
        {"/api/presets", {}, unknownPath},
        {"/api/presets/a/b", {}, unknownPath},
        {"/status", {}, unknownPath},
        {"/API/status", {}, unknownPath},
        {"/api/other/1", {}, unknownPath},
        {"/api/presets/Evening%20show", {}, C(C::ApplyAllCamerasPreset{"Evening show"})},
        {"/api/cameras/Stage%20left", {}, C(C::CameraStatus{"Stage left"})},
        {"/api/cameras/1/diagnostics", {}, C(C::Diagnostics{"1"})},
        {"/api/cameras/Stage%20left/tracking/ON", {}, C(C::Tracking{"Stage left", Switch::on})},
        {"/api/cameras/1/tracking/yes", {}, C(C::Tracking{"1", Switch::on})},
        {"/api/cameras/1/tracking/1", {}, C(C::Tracking{"1", Switch::on})},
        {"/api/cameras/1/tracking/False", {}, C(C::Tracking{"1", Switch::off})},
        {"/api/cameras/1/tracking/toggle", {}, C(C::Tracking{"1", Switch::toggle})},
        {"/api/cameras/1/tracking/maybe", {}, APIError(400, "Use on, off or toggle.")},
        {"/api/cameras/1/tracking/%20on", {}, APIError(400, "Use on, off or toggle.")},
        {"/api/cameras/1/Tracking/on", {}, unknownAction},
        {"/api/cameras/1/tracking", {}, unknownAction},
        {"/api/cameras/1/connect", {}, C(C::Connection{"1", true})},
        {"/api/cameras/1/disconnect", {}, C(C::Connection{"1", false})},
        {"/api/cameras/1/connect/x", {}, unknownAction},
        {"/api/cameras/1/set", {{"panMaxSpeed", "5"}}, C(C::Set{"1", {{"panMaxSpeed", "5"}}})},
        {"/api/cameras/1/set", {}, APIError(400, "No settings given, e.g. ?panMaxSpeed=5")},
        {"/api/cameras/1/subject/next", {}, C(C::Subject{"1", C::SubjectAction::next})},
        {"/api/cameras/1/subject/clear", {}, C(C::Subject{"1", C::SubjectAction::clear})},
        {"/api/cameras/1/subject/Next", {}, APIError(400, "Use next or clear.")},
        {"/api/cameras/1/tracking-preset/Wide%20and%20slow",
         {},
         C(C::ApplySettingsPreset{"1", "Wide and slow"})},
        {"/api/cameras/1/preset/3", {}, C(C::RecallCameraPreset{"1", "3", std::nullopt})},
        {"/api/cameras/1/preset/Desk", {{"time", "2.5"}}, C(C::RecallCameraPreset{"1", "Desk", 2.5})},
        {"/api/cameras/1/preset/3", {{"time", "+4"}}, C(C::RecallCameraPreset{"1", "3", 4.0})},
        {"/api/cameras/1/preset/3", {{"time", "-1e3"}}, C(C::RecallCameraPreset{"1", "3", -1000.0})},
        {"/api/cameras/1/preset/3", {{"time", ""}}, APIError(400, "time needs a number of seconds.")},
        {"/api/cameras/1/preset/3", {{"time", "abc"}}, APIError(400, "time needs a number of seconds.")},
        {"/api/cameras/1/preset/3", {{"time", "inf"}}, APIError(400, "time needs a number of seconds.")},
        {"/api/cameras/1/preset/3", {{"time", "nan"}}, APIError(400, "time needs a number of seconds.")},
        {"/api/cameras/1/preset/3", {{"time", " 2"}}, APIError(400, "time needs a number of seconds.")},
        {"/api/cameras/1/shot/Medium", {}, C(C::Shot{"1", "medium"})},
        {"/api/cameras/1/shot/FULL", {}, C(C::Shot{"1", "full"})},
        {"/api/cameras/1/shot/wide", {}, APIError(400, "Use close, medium, cowboy or full.")},
        {"/api/cameras/1/dev-frame", {}, C(C::DevFrame{"1", 1920, false, std::nullopt})},
        {"/api/cameras/1/dev-frame", {{"width", "100"}}, APIError(400, "width is 160\u20137680 pixels.")},
        {"/api/cameras/1/dev-frame", {{"width", "abc"}}, C(C::DevFrame{"1", 1920, false, std::nullopt})},
        {"/api/cameras/1/dev-frame",
         {{"width", "99999999999999999999"}},
         C(C::DevFrame{"1", 1920, false, std::nullopt})},
        {"/api/cameras/1/dev-frame",
         {{"width", "7680"}, {"format", "svg"}, {"bars", "toggle"}},
         C(C::DevFrame{"1", 7680, true, false})},
        {"/api/cameras/1/dev-frame",
         {{"width", "+160"}, {"format", "SVG"}, {"bars", "Yes"}},
         C(C::DevFrame{"1", 160, false, true})},
        {"/api/cameras/1/zones/Podium/set", {{"dwell", "5"}}, C(C::ZoneSet{"1", "Podium", {{"dwell", "5"}}})},
        {"/api/cameras/1/zones/Podium/set", {}, APIError(400, "No settings given, e.g. ?dwell=5")},
        {"/api/cameras/1/zones/Podium/SET", {}, APIError(400, "Use on, off, toggle or set.")},
        {"/api/cameras/1/zones/Podium/off", {}, C(C::ZoneEnabled{"1", "Podium", Switch::off})},
        {"/api/cameras/1/zones/Podium", {}, unknownAction},
        {"/api/cameras/1/nothing", {}, unknownAction},
        // An escape that is no UTF-8 is kept as written; a malformed one too.
        {"/api/cameras/%FF%FE", {}, C(C::CameraStatus{"%FF%FE"})},
        {"/api/cameras/50%25", {}, C(C::CameraStatus{"50%"})},
        {"/api/cameras/50%", {}, C(C::CameraStatus{"50%"})},
    };
    for (const auto& c : cases) {
        // Rows that differ only in their query share this trace, so the two described results
        // below help to tell which one failed.
        SCOPED_TRACE(c.path);
        auto result = APIRouter::route(c.path, c.query);
        EXPECT_EQ(result, c.expected) << describe(result) << " instead of " << describe(c.expected);
    }
}

// A minimal list element. The lookup reaches the identity and the name only through the two
// accessors it is given, so the type needs nothing else.
struct Element {
    UUID id;
    std::string name;
};

// Positions count from 1 but results from 0, so "2" gives index 1 and "0" matches nothing. A
// number too large for an integer also ends without a match instead of wrapping round to a valid
// position.
TEST(APIRouterTest, IndexTriesPositionThenIdentityThenNameIgnoringCase) {
    // Fixed, unlike the other identities, so that the table can spell it in both upper and lower
    // case.
    const UUID alphaID = *UUID::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The third name is itself a number, which shows that a text out of range as a position is
    // still tried as a name. The last name needs case folding beyond ASCII.
    const std::vector<Element> list = {
        {alphaID, "Alpha"}, {UUID::random(), "beta"}, {UUID::random(), "7"}, {UUID::random(), "Bühne"}};
    auto index = [&](std::string_view text) {
        return APIRouter::index(
            text, list, [](const Element& e) { return e.id; }, [](const Element& e) { return e.name; });
    };
    // The second member is the expected zero-based index, or nothing. Texts are not trimmed, so
    // "alpha " with its trailing space does not find "Alpha".
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"2", 1},
        {"7", 2}, // no position in a list of four, so the name
        {"BETA", 1},
        {"+1", 0},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", 0},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", 0},
        {UUID::random().string(), std::nullopt},
        {"BÜHNE", 3},
        {"alpha ", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(index(text), expected);
    }
}

TEST(APIRouterTest, SwitchReadsCallerWordsAndAppliesToState) {
    // The raw value must match exactly, whereas parse below also takes other spellings and ignores
    // case.
    EXPECT_EQ(Switch::fromRawValue("on"), Switch::on);
    EXPECT_EQ(Switch::fromRawValue("ON"), std::nullopt);
    for (const char* word : {"on", "ON", "true", "True", "1", "yes", "YES"})
        EXPECT_EQ(Switch::parse(word), Switch::on) << word;
    for (const char* word : {"off", "false", "0", "no", "NO"})
        EXPECT_EQ(Switch::parse(word), Switch::off) << word;
    EXPECT_EQ(Switch::parse("Toggle"), Switch::toggle);
    // The whole word has to match: neither a leading space nor an extra letter is forgiven, and a
    // number other than 0 or 1 does not count as true.
    for (const char* word : {"", " on", "2", "maybe", "onn"})
        EXPECT_EQ(Switch::parse(word), std::nullopt) << word;
    // The argument is the current state. On and off ignore it, and toggle inverts it. Each
    // expected result differs from its argument, so merely returning the state would fail all four
    // lines.
    EXPECT_TRUE(Switch(Switch::on).applied(false));
    EXPECT_FALSE(Switch(Switch::off).applied(true));
    EXPECT_TRUE(Switch(Switch::toggle).applied(false));
    EXPECT_FALSE(Switch(Switch::toggle).applied(true));
}

} // namespace
} // namespace velmora
