/*
 * Keeps keyframes in time order and finds the presenter's position at a given time by blending the
 * two keyframes around it.
 */
#include "simulator/SubjectPath.h"

#include <algorithm>
#include <cmath>

namespace velmora {

SubjectPath::SubjectPath(std::vector<Keyframe> frames, bool loops)
    : keyframes(std::move(frames)), loops(loops) {
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

Angle2D SubjectPath::position(double t) const {
    if (keyframes.empty())
        return Angle2D{0, 0};
    const double last = keyframes.back().time;
    // With a last time of 10, 25 becomes 5, and exactly 10 wraps to 0, back at the start.
    if (loops && last > 0)
        t = std::fmod(t, last);
    // A time that is not a number has no place on the path; hold the start rather than spread NaN.
    if (std::isnan(t) || keyframes.front().time >= t)
        return keyframes.front().position;
    if (t >= last)
        return keyframes.back().position;
    for (std::size_t i = 1; i < keyframes.size(); ++i) {
        const Keyframe& k = keyframes[i];
        if (k.time >= t) {
            const Keyframe& j = keyframes[i - 1];
            // Here t lies after j.time and not after k.time, so the divisor is above zero even
            // when keyframes share a time. Between times 2 and 6, t = 3 gives f = 0.25.
            const double f = (t - j.time) / (k.time - j.time);
            return Angle2D{j.position.pan + f * (k.position.pan - j.position.pan),
                           j.position.tilt + f * (k.position.tilt - j.position.tilt)};
        }
    }
    return keyframes.back().position;
}

} // namespace velmora
