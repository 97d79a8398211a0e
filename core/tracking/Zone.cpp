#include "tracking/Zone.h"

#include <algorithm>
#include <utility>

namespace velmora {

Zone::Zone(UUID id, std::string name, bool enabled, double panMin, double panMax, double tiltMin,
           double tiltMax, double dwellTime, int preset, double moveTime, bool restoreZoom)
    : id(id), name(std::move(name)), enabled(enabled), panMin(std::min(panMin, panMax)),
      panMax(std::max(panMin, panMax)), tiltMin(std::min(tiltMin, tiltMax)),
      tiltMax(std::max(tiltMin, tiltMax)), dwellTime(dwellTime), preset(preset), moveTime(moveTime),
      restoreZoom(restoreZoom) {}

bool Zone::contains(Angle2D point, const std::optional<ClosedRange<double>>& panRange,
                    const std::optional<ClosedRange<double>>& tiltRange) const {
    const ClosedRange<double> pr = panRange.value_or(ClosedRange<double>{point.pan, point.pan});
    const ClosedRange<double> tr = tiltRange.value_or(ClosedRange<double>{point.tilt, point.tilt});
    return panMin <= pr.lowerBound && pr.upperBound <= panMax && tiltMin <= tr.lowerBound &&
           tr.upperBound <= tiltMax;
}

} // namespace velmora
