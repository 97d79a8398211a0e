#include "storage/CameraKind.h"

namespace velmora {

const std::vector<CameraKind>& CameraKind::all() {
    static const std::vector<CameraKind> kinds = {
        {CameraConfig::Kind::canon, "canon", true, true, true},
        {CameraConfig::Kind::simulator, "simulator", false, false, false},
    };
    return kinds;
}

const CameraKind& CameraKind::of(CameraConfig::Kind kind) {
    for (const CameraKind& entry : all())
        if (entry.kind == kind)
            return entry;
    // Every case has an entry (a test holds the table to that); a value outside the cases came
    // from a cast, and the record's default kind stands in for it.
    return all().front();
}

const CameraKind* CameraKind::named(std::string_view raw) {
    for (const CameraKind& entry : all())
        if (entry.rawValue == raw)
            return &entry;
    return nullptr;
}

} // namespace velmora
