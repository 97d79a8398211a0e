#include "simulator/SimScene.h"
#include "simulator/SimRenderOptions.h"
#include "simulator/SubjectPath.h"
#include "simulator/SubjectRoute.h"
#include "storage/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

TEST(SimSceneTest, JsonReadsPresentKeysAndKeepsDefaultsForTheRest) {
    EXPECT_EQ(simSceneFromJson(nlohmann::json::parse("{}")), SimScene());

    SimScene expected;
    expected.walkSpeed = 2;
    EXPECT_EQ(
        simSceneFromJson(nlohmann::json::parse(R"({"walkSpeed": 2, "horizon": null, "colour": "red"})")),
        expected);

    for (const char* bad :
         {R"({"walkSpeed": "fast"})", R"({"horizon": true})", R"({"startPan": [1]})", "[]", "3"})
        EXPECT_THROW(simSceneFromJson(nlohmann::json::parse(bad)), JSONError) << bad;
}

TEST(SimSceneTest, JsonWritesEveryFieldAndReadsItBack) {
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

    for (const char* bad : {R"({"wallMarkers": true, "floor": true, "presenter": true})",
                            R"({"wallMarkers": true, "floor": true, "presenter": true, "pulpit": null})",
                            R"({"wallMarkers": 1, "floor": true, "presenter": true, "pulpit": true})", "{}"})
        EXPECT_THROW(simRenderOptionsFromJson(nlohmann::json::parse(bad)), JSONError) << bad;
}

TEST(SubjectRouteTest, DemoRouteHasTheSixStops) {
    const std::vector<SubjectRoute::Stop> stops{{0, 12, 1.0}, {7, 4, 0.6},   {15, 5, 1.0},
                                                {9, 2, 0.5},  {-12, 6, 1.0}, {-6, 3, 0.5}};
    EXPECT_EQ(SubjectRoute::demo().stops, stops);
}

TEST(SubjectPathTest, PositionFollowsTheKeyframes) {
    struct Case {
        const char* what;
        SubjectPath path;
        double t;
        Angle2D expected;
    };
    const SubjectPath looping({{10, 8, 4}, {2, 0, 0}}, true); // given out of order on purpose
    const SubjectPath once({{2, 0, 0}, {10, 8, 4}}, false);
    const Case cases[] = {
        {"no keyframes", SubjectPath({}, true), 5, {0, 0}},
        {"one keyframe, before", SubjectPath({{3, 1, 2}}, false), -4, {1, 2}},
        {"one keyframe, after", SubjectPath({{3, 1, 2}}, true), 700, {1, 2}},
        {"loop: held before the first keyframe", looping, 1.5, {0, 0}},
        {"loop: held in the next period too", looping, 11, {0, 0}},
        {"loop: moving", looping, 6, {4, 2}},
        {"loop: moving in a later period", looping, 36, {4, 2}},
        {"loop: negative time keeps its sign", looping, -4, {0, 0}},
        {"no loop: midway", once, 4, {2, 1}},
        {"no loop: after the end", once, 25, {8, 4}},
        {"loop period 0 does not wrap", SubjectPath({{-2, 0, 0}, {0, 4, 4}}, true), -1, {2, 2}},
        {"loop period 0 holds the last", SubjectPath({{-2, 0, 0}, {0, 4, 4}}, true), 3, {4, 4}},
    };
    for (const Case& c : cases) {
        const Angle2D p = c.path.position(c.t);
        EXPECT_DOUBLE_EQ(p.pan, c.expected.pan) << c.what;
        EXPECT_DOUBLE_EQ(p.tilt, c.expected.tilt) << c.what;
    }
}

TEST(SubjectPathTest, SortIsStableForEqualTimes) {
    const SubjectPath path({{5, 9, 9}, {1, 1, 1}, {1, 2, 2}}, false);
    ASSERT_EQ(path.keyframes.size(), 3u);
    EXPECT_EQ(path.keyframes[0].position, (Angle2D{1, 1}));
    EXPECT_EQ(path.keyframes[1].position, (Angle2D{2, 2}));
    EXPECT_EQ(path.keyframes[2].position, (Angle2D{9, 9}));
    // The later of two keyframes at one time wins once past it.
    EXPECT_EQ(path.position(1), (Angle2D{1, 1}));
    EXPECT_DOUBLE_EQ(path.position(3).pan, 2 + 0.5 * 7);
}

} // namespace
} // namespace velmora
