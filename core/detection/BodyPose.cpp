/*
 * Turns the joints of a body into an upper-body box, an aim point and a feet estimate, then
 * combines bodies with separately found faces. detection() first reduces the joints to head, neck,
 * hips, knees and feet, and derives the rest from whichever of these exist, using fixed body
 * proportions. detections() runs it on each body, lets the result claim a face, and turns the
 * unclaimed faces into detections of their own.
 */
#include "detection/BodyPose.h"

#include <algorithm>
#include <initializer_list>

namespace velmora {

namespace {

using Joint = BodyPose::Joint;

std::optional<Point> meanPoint(const std::map<Joint, Point>& joints, std::initializer_list<Joint> which) {
    double x = 0, y = 0;
    int n = 0;
    for (Joint j : which) {
        if (auto it = joints.find(j); it != joints.end()) {
            x += it->second.x;
            y += it->second.y;
            ++n;
        }
    }
    if (n == 0)
        return std::nullopt;
    return Point{x / n, y / n};
}

std::optional<double> meanY(const std::map<Joint, Point>& joints, std::initializer_list<Joint> which) {
    if (auto p = meanPoint(joints, which))
        return p->y;
    return std::nullopt;
}

} // namespace

std::optional<Detection> BodyPose::detection() const {
    const std::optional<Point> head =
        meanPoint(joints, {Joint::nose, Joint::leftEye, Joint::rightEye, Joint::leftEar, Joint::rightEar});
    std::optional<Point> neck;
    if (auto it = joints.find(Joint::neck); it != joints.end())
        neck = it->second;
    else
        neck = meanPoint(joints, {Joint::leftShoulder, Joint::rightShoulder});
    std::optional<double> hips;
    if (auto it = joints.find(Joint::root); it != joints.end())
        hips = it->second.y;
    else
        hips = meanY(joints, {Joint::leftHip, Joint::rightHip});
    const std::optional<double> knees = meanY(joints, {Joint::leftKnee, Joint::rightKnee});
    std::optional<double> feet;
    // y grows downwards, so the maximum keeps the ankle that is lower in the picture.
    for (Joint j : {Joint::leftAnkle, Joint::rightAnkle})
        if (auto it = joints.find(j); it != joints.end())
            feet = std::max(feet.value_or(it->second.y), it->second.y);
    std::optional<double> shoulderWidth;
    auto left = joints.find(Joint::leftShoulder), right = joints.find(Joint::rightShoulder);
    if (left != joints.end() && right != joints.end())
        shoulderWidth = std::abs(left->second.x - right->second.x);

    if (!head && !neck)
        return std::nullopt;

    Point aim;
    double top;
    if (head) {
        aim = *head;
        // The top lies as far above the head point as the neck lies below it: head 0.30 and neck
        // 0.36 give 0.24. The minimum of 0.01 keeps the top above the head even when the neck is
        // not below it.
        top = neck ? head->y - std::max(0.01, neck->y - head->y) : head->y - 0.04;
    } else {
        // Without a head the neck is present, as the return above ensures, so it can be read here.
        // A shoulder width of 0.1 with the neck at 0.4 puts the aim at 0.355 and the top at 0.325.
        const double unit = shoulderWidth ? *shoulderWidth : hips ? 0.8 * (*hips - neck->y) : 0.08;
        aim = Point{neck->x, neck->y - 0.45 * unit};
        top = neck->y - 0.75 * unit;
    }

    double bodyHeight = 0;
    double bottom;
    bool feetKnown = true;
    if (hips && *hips > top) {
        const double toHips = *hips - top;
        // Hips count as 48% of the way down the body, knees as 72% and ankles as 95.5%. With top
        // 0.24 and hips 0.60 the height is 0.75; knees at 0.78 pass the test below and give 0.75
        // again.
        bodyHeight = toHips / 0.48;
        // A lower joint counts only when it lies clearly below the one above it.
        if (knees && *knees - *hips > 0.35 * toHips) {
            bodyHeight = (*knees - top) / 0.72;
            if (feet && *feet - *knees > 0.35 * toHips)
                bodyHeight = (*feet - top) / 0.955;
        }
        bottom = *hips;
    } else if (neck && neck->y > top) {
        bodyHeight = (neck->y - top) / 0.18;
        bottom = top + 0.48 * bodyHeight;
    } else {
        // No joint below the top gives a scale here, so the feet stay unknown and the box reaches
        // four head-to-top distances below the aim.
        feetKnown = false;
        bottom = aim.y + 4 * (aim.y - top);
    }

    // The box stops at the picture's lower edge, but the feet estimate below is not clamped and
    // may exceed 1 for a person cut off by the frame.
    const double height = std::max(0.01, std::min(1.0, bottom) - top);
    const double width = std::max(shoulderWidth ? 1.3 * *shoulderWidth : 0.0, 0.4 * height);
    const double centreX = neck ? neck->x : head->x;
    std::optional<double> feetY;
    if (feetKnown)
        feetY = top + bodyHeight;
    return Detection(Rect{centreX - width / 2, top, width, height}, aim, head.has_value(), feetY);
}

std::vector<Detection> BodyPose::detections(const std::vector<BodyPose>& bodies, std::vector<Rect> faces) {
    std::vector<Detection> result;
    for (const BodyPose& body : bodies) {
        std::optional<Detection> found = body.detection();
        if (!found)
            continue;
        Detection d = *found;
        // The search area runs from 15% of the box height above the box to halfway down it: top
        // 0.24 and height 0.36 give 0.186 to 0.42.
        const Rect area{d.rect.minX(), d.rect.minY() - 0.15 * d.rect.height, d.rect.width,
                        0.65 * d.rect.height};
        auto face = std::find_if(faces.begin(), faces.end(),
                                 [&](const Rect& f) { return area.contains(f.center()); });
        if (face != faces.end()) {
            if (!d.faceVisible) {
                d.aim = face->center();
                d.faceVisible = true;
            }
            // The face is removed even when the body keeps its own aim, or the same person would
            // be added again below. Erasing invalidates `face`, so its centre is read first.
            faces.erase(face);
        }
        result.push_back(d);
    }
    for (const Rect& f : faces) {
        // Twice the face's size around the same centre.
        const Rect box{f.minX() - f.absWidth() / 2, f.minY() - f.absHeight() / 2, 2 * f.absWidth(),
                       2 * f.absHeight()};
        result.emplace_back(box, f.center(), true, std::nullopt);
    }
    return result;
}

} // namespace velmora
