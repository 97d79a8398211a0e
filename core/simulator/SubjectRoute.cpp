/*
 * Builds the fixed demo route once, on first use, and hands out that one read-only instance.
 */
#include "simulator/SubjectRoute.h"

namespace velmora {

const SubjectRoute& SubjectRoute::demo() {
    static const SubjectRoute route({
        {0, 12, 1.0},
        {7, 4, 0.6},
        {15, 5, 1.0},
        {9, 2, 0.5},
        {-12, 6, 1.0},
        {-6, 3, 0.5},
    });
    return route;
}

} // namespace velmora
