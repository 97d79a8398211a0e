#include "model/CameraKindFactory.h"
#include "storage/CameraKind.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The two halves of a kind are two tables: a kind stored but never made would fall back to another
// kind's camera.
TEST(CameraKindFactory, EveryStoredKindIsMadeByItsOwnEntry) {
    const auto& stored = CameraKind::all();
    const auto& made = CameraKindFactory::all();
    ASSERT_EQ(made.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(stored[i].rawValue);
        EXPECT_EQ(made[i].kind, stored[i].kind);
        EXPECT_EQ(&CameraKindFactory::of(stored[i].kind), &made[i]);
        EXPECT_TRUE(made[i].make);
        // A kind without connection fields says what it is instead.
        const bool connects = stored[i].needsAddress || stored[i].needsCredentials || stored[i].needsStream;
        EXPECT_NE(connects, !made[i].note.empty());
    }
}

// The add-camera sheet adds a found or typed camera as the scanned kind, by its address, user name
// and password.
TEST(CameraKindFactory, TheScannedKindIsReachedByAddressAndCredentials) {
    const CameraKindFactory& scanned = CameraKindFactory::scanned();
    ASSERT_TRUE(scanned.scan);
    EXPECT_TRUE(CameraKind::of(scanned.kind).needsAddress);
    EXPECT_TRUE(CameraKind::of(scanned.kind).needsCredentials);
}

} // namespace
