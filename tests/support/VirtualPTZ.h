#pragma once

#include "support/FakeCamera.h"
#include "tracking/Angle2D.h"
#include "tracking/Image.h"
#include "tracking/PTZState.h"
#include "tracking/Rect.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// A PTZ camera made of recorded footage: the footage is taken as a flat picture seen from a pinhole
// (square pixels, focal length `focal` pixels, pan 0 and tilt 0 looking at the footage's centre), and
// the camera's 16:9 picture at a pose shows exactly the world directions the program's own geometry
// (Geometry::worldAngle) gives its points:
//
//   picture point (x, y) at pose (pan, tilt, hfov)
//     -> world direction  pan_w  = pan  + atan((2x - 1) tan(hfov / 2))
//                         tilt_w = tilt + atan((1 - 2y) tan(hfov / 2) 9/16)
//     -> footage pixel    u = cx + focal tan(pan_w),  v = cy - focal tan(tilt_w)
//
// with (cx, cy) the footage's centre. The picture is resampled from the footage along those maps
// (one per column, one per row: both are separable); what lies outside the footage is black. So a
// person standing still in the footage stays at one world direction whatever the camera does, and a
// tracker that reads the picture with the program's geometry sees no error of ours.
//
// Served through a FakeCamera: the head's drive speeds are held within the advertised speed range
// and its pan and tilt within the limits at which the picture still lies inside the footage at the
// field of view it is served with (limitsFor). The footage runs at its own speed once play() is called, each
// footage frame repeated for as many camera pictures as fall into it (10 fps footage at 30 pictures
// per second: three each); before that it holds its first frame. Every picture shows the head as it
// was `latency` seconds before the picture is sent, as a real camera's encoder and network delay do,
// and the footage time of that same moment.
class VirtualPTZ {
public:
    struct Optics {
        double footageWidth = 768, footageHeight = 576;
        double focal = 665;
        int pictureWidth = 640, pictureHeight = 360;
        // The focal length at which a field of view of `hfov` degrees at pan 0 spans the whole
        // footage width.
        static Optics widestView(double footageWidth, double footageHeight, double hfov);
    };

    // Where a world direction falls in the footage (pixels) and back.
    static Point footagePixel(const Optics& optics, Angle2D direction);
    static Angle2D direction(const Optics& optics, Point footagePixel);
    // Where a footage pixel falls in the camera's picture at a pose (normalised, origin top left;
    // outside 0...1 when it is not in the picture), and back.
    static Point picturePoint(const Optics& optics, Point footagePixel, const PTZState& pose);
    static Point footagePixel(const Optics& optics, Point picturePoint, const PTZState& pose);
    // The pan and tilt range within which the whole picture lies inside the footage at `hfov`.
    static FakeCamera::HeadLimits limitsFor(const Optics& optics, double hfov);

    // Footage frames at `fps` frames per second.
    VirtualPTZ(std::vector<ImageRef> footage, double fps, Optics optics);
    // Every frame of a video file, read with OpenCV. Throws std::runtime_error when it cannot be read.
    static std::unique_ptr<VirtualPTZ> fromVideo(const std::filesystem::path& file, double widestHFOV);
    ~VirtualPTZ();

    const Optics& optics() const { return optics_; }
    double fps() const { return fps_; }
    std::size_t frameCount() const { return footage_.size(); }

    // The camera's picture of the footage at `footageTime` seconds (the last frame beyond the end).
    ImageRef render(double footageTime, const PTZState& pose) const;
    static std::string jpeg(const Image& image, int quality = 85);

    // Makes `camera` this virtual camera: head at the pose, limits, speed range (hundredths of a
    // degree per second) and the rendered video at `picturesPerSecond`. The camera calls back into
    // this object: it must not outlive it.
    void serve(FakeCamera& camera, const PTZState& pose, int speedMinHundredths, int speedMaxHundredths,
               double picturesPerSecond, double latency);
    // Holds the footage at `footageTime` until play().
    void hold(double footageTime);
    // Runs the footage from the held time, from now (monotonic-clock seconds).
    void play();

    // One picture sent: when, the footage time it showed and the pose it showed it from.
    struct Sent {
        double time = 0;
        double footageTime = 0;
        PTZState pose;
    };
    std::vector<Sent> sent() const;
    void clearSent();
    // Processor seconds spent rendering and encoding the pictures sent so far: the virtual camera's
    // own share of the process's work, to tell apart from the program's.
    double renderSeconds() const;

private:
    std::string picture(const FakeCamera::Head& head, double now);

    std::vector<ImageRef> footage_;
    double fps_ = 10;
    Optics optics_;

    mutable std::mutex mutex_;
    double latency_ = 0;
    double heldAt_ = 0;
    std::optional<double> playingSince_;
    std::vector<std::pair<double, PTZState>> poses_; // recent head poses, oldest first
    std::vector<Sent> sent_;
    double renderSeconds_ = 0;
};

} // namespace velmora::test
