#pragma once

namespace velmora {

// The followed person's angular height, split at the aim (head) point that tracking keeps on the
// framing point.
struct SubjectHeight {
    double above = 0; // degrees from the aim point up to the top of the person's box
    double below = 0; // degrees from the aim point down to the feet

    friend bool operator==(const SubjectHeight&, const SubjectHeight&) = default;
};

} // namespace velmora
