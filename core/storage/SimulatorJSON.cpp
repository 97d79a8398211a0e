/*
 * Converts the simulated stage's scene and render options to and from JSON by walking tables that
 * pair each key with a pointer to a member. The same table serves writing and reading, but the
 * readers differ in strictness: a scene fills gaps with defaults, while render options must be
 * complete. Keys outside the tables are ignored.
 */
#include "storage/SimulatorJSON.h"

#include "storage/Json.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {
// One table per value drives both directions so that a new field cannot be written but not read.
struct SceneField {
    const char* key;
    // Names a member of the type, not of one object; `scene.*field.member` applies it to a given
    // scene.
    double SimScene::*member;
};
// A field added here still lets older records load, since a key they lack keeps its default.
constexpr SceneField sceneFields[] = {
    {"startPan", &SimScene::startPan},
    {"startTilt", &SimScene::startTilt},
    {"startHFOV", &SimScene::startHFOV},
    {"walkSpeed", &SimScene::walkSpeed},
    {"walkAcceleration", &SimScene::walkAcceleration},
    {"pauseScale", &SimScene::pauseScale},
    {"personHeight", &SimScene::personHeight},
    {"personWidth", &SimScene::personWidth},
    {"podiumPan", &SimScene::podiumPan},
    {"podiumTop", &SimScene::podiumTop},
    {"podiumWidth", &SimScene::podiumWidth},
    {"horizon", &SimScene::horizon},
};

struct OptionField {
    const char* key;
    bool SimRenderOptions::*member;
};
// A field added here makes records without its key fail to read, because the reader requires each
// one.
constexpr OptionField optionFields[] = {{"wallMarkers", &SimRenderOptions::wallMarkers},
                                        {"floor", &SimRenderOptions::floor},
                                        {"presenter", &SimRenderOptions::presenter},
                                        {"pulpit", &SimRenderOptions::pulpit}};
} // namespace

nlohmann::json toJson(const SimScene& scene) {
    nlohmann::json object = nlohmann::json::object();
    for (const SceneField& field : sceneFields)
        object[field.key] = scene.*field.member;
    return object;
}

SimScene simSceneFromJson(const nlohmann::json& value) {
    json::requireObject(value, "scene");
    SimScene scene;
    for (const SceneField& field : sceneFields)
        scene.*field.member = json::number(value, field.key, scene.*field.member);
    return scene;
}

nlohmann::json toJson(const SimRenderOptions& options) {
    nlohmann::json object = nlohmann::json::object();
    for (const OptionField& field : optionFields)
        object[field.key] = options.*field.member;
    return object;
}

SimRenderOptions simRenderOptionsFromJson(const nlohmann::json& value) {
    json::requireObject(value, "render options");
    SimRenderOptions options;
    for (const OptionField& field : optionFields) {
        const nlohmann::json* member = json::member(value, field.key);
        if (!member)
            throw JSONError(std::string("\"") + field.key + "\" is missing");
        // Only true and false pass; a 1 throws.
        options.*field.member = json::asBool(*member, field.key);
    }
    return options;
}

} // namespace velmora
