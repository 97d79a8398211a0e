/*
 * Checks that readers accept the right kind, use the fallback for null or absent members, and
 * throw otherwise.
 */
#include "storage/Json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;

TEST(Json, StrictReadersRefuseOtherKinds) {
    auto o =
        nlohmann::json::parse(R"({"n": true, "b": 1, "i": 2.5, "big": 3000000000, "ok": 4.0, "s": null})");
    EXPECT_THROW(json::optNumber(o, "n"), JSONError);
    EXPECT_THROW(json::optBool(o, "b"), JSONError);
    EXPECT_THROW(json::optInteger(o, "i"), JSONError);
    // 3000000000 is whole but above 2147483647; 4.0 has no fraction, so it passes.
    EXPECT_THROW(json::optInteger(o, "big"), JSONError);
    EXPECT_EQ(json::optInteger(o, "ok"), 4);
    EXPECT_EQ(json::string(o, "s", "fallback"), "fallback");
    EXPECT_EQ(json::number(o, "missing", 7.5), 7.5);
    EXPECT_THROW(json::parse("{"), JSONError);
}
