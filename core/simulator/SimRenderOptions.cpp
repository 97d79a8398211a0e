/*
 * Converts the render options to and from JSON through one table pairing each key with its member,
 * so writing and reading cannot disagree on a key. Reading stops with an exception at the first
 * missing key.
 */
#include "simulator/SimRenderOptions.h"

#include "storage/Json.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {
struct Field {
    const char* key;
    bool SimRenderOptions::*member;
};
// An option without an entry here is neither written nor read, and reading leaves it at its
// default without an error.
constexpr Field fields[] = {{"wallMarkers", &SimRenderOptions::wallMarkers},
                            {"floor", &SimRenderOptions::floor},
                            {"presenter", &SimRenderOptions::presenter},
                            {"pulpit", &SimRenderOptions::pulpit}};
} // namespace

nlohmann::json toJson(const SimRenderOptions& options) {
    nlohmann::json object = nlohmann::json::object();
    for (const Field& field : fields)
        object[field.key] = options.*field.member;
    return object;
}

SimRenderOptions simRenderOptionsFromJson(const nlohmann::json& value) {
    json::requireObject(value, "render options");
    SimRenderOptions options;
    for (const Field& field : fields) {
        const nlohmann::json* member = json::member(value, field.key);
        if (!member)
            throw JSONError(std::string("\"") + field.key + "\" is missing");
        options.*field.member = json::asBool(*member, field.key);
    }
    return options;
}

} // namespace velmora
