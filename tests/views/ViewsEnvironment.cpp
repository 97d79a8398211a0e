/*
 * Registers this program's QtEnvironment, which googletest then owns, during static
 * initialisation, and defines processEvents for its tests.
 */
#include "views/QtEnvironment.h"

namespace velmora::test {

namespace {

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment({.program = "velmora_views_tests"}));

} // namespace

void processEvents() {
    // Deferred deletions are sent explicitly because processEvents does not deliver them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace velmora::test
