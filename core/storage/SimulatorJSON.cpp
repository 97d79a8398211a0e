#include "simulator/SimScene.h"

#include "storage/Json.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {
// One table drives both directions so that a new field cannot be written but not read.
struct Field {
    const char* key;
    double SimScene::*member;
};
constexpr Field fields[] = {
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
} // namespace

nlohmann::json toJson(const SimScene& scene) {
    nlohmann::json object = nlohmann::json::object();
    for (const Field& field : fields)
        object[field.key] = scene.*field.member;
    return object;
}

SimScene simSceneFromJson(const nlohmann::json& value) {
    json::requireObject(value, "scene");
    SimScene scene;
    for (const Field& field : fields)
        scene.*field.member = json::number(value, field.key, scene.*field.member);
    return scene;
}

} // namespace velmora
