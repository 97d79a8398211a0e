#pragma once

#include "tracking/Detection.h"
#include "tracking/Rect.h"

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace velmora {

// The body joints one person showed in a frame, and the geometry that turns them into a Detection.
// Pure: no network here, so the geometry is checked on its own. All points are normalised frame
// coordinates, origin top left, y down.
struct BodyPose {
    enum class Joint {
        nose,
        leftEye,
        rightEye,
        leftEar,
        rightEar,
        neck,
        leftShoulder,
        rightShoulder,
        root,
        leftHip,
        rightHip,
        leftKnee,
        rightKnee,
        leftAnkle,
        rightAnkle,
    };
    static constexpr std::array<Joint, 15> allJoints = {
        Joint::nose,     Joint::leftEye,      Joint::rightEye,      Joint::leftEar,   Joint::rightEar,
        Joint::neck,     Joint::leftShoulder, Joint::rightShoulder, Joint::root,      Joint::leftHip,
        Joint::rightHip, Joint::leftKnee,     Joint::rightKnee,     Joint::leftAnkle, Joint::rightAnkle,
    };
    // Joints seen with less confidence than this count as not seen.
    static constexpr float minimumConfidence = 0.3f;

    std::map<Joint, Point> joints; // only the joints that were seen

    BodyPose() = default;
    explicit BodyPose(std::map<Joint, Point> joints) : joints(std::move(joints)) {}

    // The person's upper-body box, aim (head) point and feet estimate; nothing when neither a head
    // joint nor the neck (or a shoulder) was seen.
    std::optional<Detection> detection() const;

    // One detection per body that yields one, in body order, each having taken at most the first
    // face (in list order) whose centre lies in its face search area; every face left over becomes a
    // face-only detection after them.
    static std::vector<Detection> detections(const std::vector<BodyPose>& bodies, std::vector<Rect> faces);

    friend bool operator==(const BodyPose&, const BodyPose&) = default;
};

} // namespace velmora
