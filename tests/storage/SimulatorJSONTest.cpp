/*
 * Checks the JSON form of the simulator's scene and render options, which follow opposite rules: a
 * scene fills missing or null keys from its defaults, while render options must be complete.
 */
#include "storage/SimulatorJSON.h"
#include "storage/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

TEST(SimSceneTest, JsonReadsPresentKeysAndKeepsDefaultsForTheRest) {
    EXPECT_EQ(simSceneFromJson(nlohmann::json::parse("{}")), SimScene());

    SimScene expected;
    expected.walkSpeed = 2;
    // Null keeps the default horizon, and the unknown key is ignored.
    EXPECT_EQ(
        simSceneFromJson(nlohmann::json::parse(R"({"walkSpeed": 2, "horizon": null, "colour": "red"})")),
        expected);

    // Leniency ends at the kind of value: a present key must hold a number.
    for (const char* bad :
         {R"({"walkSpeed": "fast"})", R"({"horizon": true})", R"({"startPan": [1]})", "[]", "3"})
        EXPECT_THROW(simSceneFromJson(nlohmann::json::parse(bad)), JSONError) << bad;
}

TEST(SimSceneTest, JsonWritesEveryFieldAndReadsItBack) {
    // Twelve different numbers, so that two fields swapped in writing or reading would show.
    SimScene scene{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    nlohmann::json json = toJson(scene);
    EXPECT_EQ(json.size(), 12u);
    EXPECT_EQ(json["startHFOV"], 3);
    EXPECT_EQ(json["horizon"], 12);
    EXPECT_EQ(simSceneFromJson(json), scene);
}

TEST(SimRenderOptionsTest, JsonNeedsAllFourBooleans) {
    SimRenderOptions options{false, true, false, true};
    nlohmann::json json = toJson(options);
    EXPECT_EQ(json, nlohmann::json::parse(
                        R"({"wallMarkers": false, "floor": true, "presenter": false, "pulpit": true})"));
    EXPECT_EQ(simRenderOptionsFromJson(json), options);

    // A missing key and null both fail, and 1 is not taken for true.
    for (const char* bad : {R"({"wallMarkers": true, "floor": true, "presenter": true})",
                            R"({"wallMarkers": true, "floor": true, "presenter": true, "pulpit": null})",
                            R"({"wallMarkers": 1, "floor": true, "presenter": true, "pulpit": true})", "{}"})
        EXPECT_THROW(simRenderOptionsFromJson(nlohmann::json::parse(bad)), JSONError) << bad;
}

} // namespace
} // namespace velmora
