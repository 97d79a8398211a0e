/*
 * Simulates a pan-tilt-zoom camera by resampling recorded frames for whatever pose the head has.
 * serve() hooks picture() into a FakeCamera; each call records the head's pose, picks the pose and
 * footage time of `latency` seconds ago, renders and encodes that view, and logs what was sent.
 * The static mappings between footage pixels, world directions and picture points carry the
 * geometry for render() and limitsFor(). One mutex guards the playback state, the pose history and
 * the log, while the footage and optics stay as constructed.
 */
#include "support/VirtualPTZ.h"

#include "tracking/Geometry.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <stdexcept>

namespace velmora::test {

namespace {

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}
double degrees(double radians) {
    return radians * 180 / std::numbers::pi;
}

// Counts the calling thread's processor time only, so waiting for a lock or sleeping adds nothing.
// Two readings can be subtracted only when both come from the same thread.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Shares the image's pixels instead of copying them: writing to the Mat writes to the image, and
// the image must outlive the Mat. The const_cast is there because cv::Mat has no read-only form;
// images passed in as sources must only be read.
cv::Mat wrap(const Image& image) {
    return cv::Mat(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()),
                   static_cast<std::size_t>(image.bytesPerRow));
}

} // namespace

// Half the footage width is the side opposite half the field of view: 768 pixels at 60 degrees
// give 384 / tan(30°) = 665.1.
VirtualPTZ::Optics VirtualPTZ::Optics::widestView(double footageWidth, double footageHeight, double hfov) {
    Optics optics;
    optics.footageWidth = footageWidth;
    optics.footageHeight = footageHeight;
    optics.focal = footageWidth / 2 / std::tan(radians(hfov) / 2);
    return optics;
}

// Pixel y grows downwards while tilt grows upwards, hence the minus. With the default optics, pan
// 10 and tilt 10 fall at about (501.3, 170.7). The tangent limits this to directions less than 90
// degrees from the centre.
Point VirtualPTZ::footagePixel(const Optics& optics, Angle2D direction) {
    return Point{optics.footageWidth / 2 + optics.focal * std::tan(radians(direction.pan)),
                 optics.footageHeight / 2 - optics.focal * std::tan(radians(direction.tilt))};
}

Angle2D VirtualPTZ::direction(const Optics& optics, Point footagePixel) {
    return Angle2D{degrees(std::atan((footagePixel.x - optics.footageWidth / 2) / optics.focal)),
                   degrees(std::atan((optics.footageHeight / 2 - footagePixel.y) / optics.focal))};
}

Point VirtualPTZ::picturePoint(const Optics& optics, Point footagePixel, const PTZState& pose) {
    return Geometry::screenPoint(direction(optics, footagePixel), pose);
}

Point VirtualPTZ::footagePixel(const Optics& optics, Point picturePoint, const PTZState& pose) {
    return footagePixel(optics, Geometry::worldAngle(picturePoint, pose));
}

FakeCamera::HeadLimits VirtualPTZ::limitsFor(const Optics& optics, double hfov) {
    // The picture's edges lie hfov/2 and vfov/2 from its centre; the footage's edges atan(half size /
    // focal) from its centre. The head may turn until they meet, and not at all when the picture is
    // wider than the footage.
    const double panReach =
        std::max(0.0, degrees(std::atan(optics.footageWidth / 2 / optics.focal)) - hfov / 2);
    // For footage 768 × 576 with focal 665 and hfov 30, the head may pan about 30 - 15 = 15
    // degrees and tilt about 23.4 - 8.6 = 14.8 degrees either way.
    const double tiltReach =
        std::max(0.0, degrees(std::atan(optics.footageHeight / 2 / optics.focal)) - Geometry::vfov(hfov) / 2);
    return FakeCamera::HeadLimits{-panReach, panReach, -tiltReach, tiltReach};
}

VirtualPTZ::VirtualPTZ(std::vector<ImageRef> footage, double fps, Optics optics)
    : footage_(std::move(footage)), fps_(fps > 0 ? fps : 10), optics_(optics) {
    // render() clamps its frame index to size() - 1, which has no meaning for an empty list.
    if (footage_.empty())
        throw std::runtime_error("The virtual camera needs at least one footage frame.");
}

VirtualPTZ::~VirtualPTZ() = default;

std::unique_ptr<VirtualPTZ> VirtualPTZ::fromVideo(const std::filesystem::path& file, double widestHFOV) {
    cv::VideoCapture capture(file.string());
    if (!capture.isOpened())
        throw std::runtime_error("Cannot open the footage " + file.string());
    const double fps = capture.get(cv::CAP_PROP_FPS);
    std::vector<ImageRef> frames;
    cv::Mat bgr;
    while (capture.read(bgr)) {
        auto image = Image::make(bgr.cols, bgr.rows);
        // The Mat already has the size and type cvtColor needs, so the conversion writes straight
        // into the image instead of allocating a new buffer.
        cv::Mat bgra = wrap(*image);
        cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
        frames.push_back(std::move(image));
    }
    if (frames.empty())
        throw std::runtime_error("No frames in the footage " + file.string());
    const Optics optics = Optics::widestView(frames.front()->width, frames.front()->height, widestHFOV);
    return std::make_unique<VirtualPTZ>(std::move(frames), fps, optics);
}

ImageRef VirtualPTZ::render(double footageTime, const PTZState& pose) const {
    // The 1e-9 keeps a time that lies on a frame boundary from falling into the frame before when
    // the product rounds just below a whole number. At 10 fps, 0.25 s gives frame 2; times before
    // the start give the first frame.
    const auto index = static_cast<std::size_t>(
        std::clamp(std::floor(footageTime * fps_ + 1e-9), 0.0, static_cast<double>(footage_.size() - 1)));
    const Image& source = *footage_[index];
    const int width = optics_.pictureWidth, height = optics_.pictureHeight;
    // The maps are separable: a column's footage x depends on its x alone, a row's footage y on its y.
    cv::Mat mapX(height, width, CV_32FC1), mapY(height, width, CV_32FC1);
    // Adding 0.5 takes the centre of each picture pixel. Subtracting 0.5 from the result turns a
    // footage position into cv::remap's coordinates, where whole numbers are pixel centres.
    // Without the pair the view would be shifted by a fraction of a pixel.
    std::vector<float> columns(static_cast<std::size_t>(width)), rows(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] =
            static_cast<float>(footagePixel(optics_, Point{(x + 0.5) / width, 0.5}, pose).x - 0.5);
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] =
            static_cast<float>(footagePixel(optics_, Point{0.5, (y + 0.5) / height}, pose).y - 0.5);
    for (int y = 0; y < height; ++y) {
        auto* mx = mapX.ptr<float>(y);
        auto* my = mapY.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            mx[x] = columns[static_cast<std::size_t>(x)];
            my[x] = rows[static_cast<std::size_t>(y)];
        }
    }
    auto picture = Image::make(width, height);
    cv::Mat out = wrap(*picture);
    // Fills the returned image in place, as `out` already has the right size and type. The border
    // value is black with full alpha.
    cv::remap(wrap(source), out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
    return picture;
}

std::string VirtualPTZ::jpeg(const Image& image, int quality) {
    cv::Mat bgr;
    cv::cvtColor(wrap(image), bgr, cv::COLOR_BGRA2BGR);
    std::vector<unsigned char> bytes;
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return std::string(bytes.begin(), bytes.end());
}

void VirtualPTZ::serve(FakeCamera& camera, const PTZState& pose, int speedMinHundredths,
                       int speedMaxHundredths, double picturesPerSecond, double latency) {
    {
        // The lock is released before the camera is touched, so a call to picture() made meanwhile
        // can still take it.
        std::lock_guard lock(mutex_);
        latency_ = latency;
    }
    camera.setSpeedRange(speedMinHundredths, speedMaxHundredths);
    camera.setHeadLimits(limitsFor(optics_, pose.hfov));
    camera.setHead(pose.pan, pose.tilt, pose.hfov);
    camera.setVideoSource([this](const FakeCamera::Head& head, double now) { return picture(head, now); },
                          picturesPerSecond);
}

void VirtualPTZ::hold(double footageTime) {
    std::lock_guard lock(mutex_);
    heldAt_ = footageTime;
    playingSince_.reset();
}

// Leaves heldAt_ alone, so calling it again restarts from the held time. The clock must be the one
// behind the `now` that picture() receives, since the two are subtracted.
void VirtualPTZ::play() {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    playingSince_ = now;
}

std::string VirtualPTZ::picture(const FakeCamera::Head& head, double now) {
    const double started = threadSeconds();
    PTZState shown{head.pan, head.tilt, head.zoom, head.presetMoving, now};
    double footageTime = 0;
    {
        std::lock_guard lock(mutex_);
        // Appending keeps the history oldest first as long as `now` never goes backwards; the
        // search below relies on that order.
        poses_.emplace_back(now, shown);
        // The head as it was `latency` ago: the newest pose recorded no later than that.
        const double then = now - latency_;
        // With poses at 0.00, 0.04, 0.08, 0.12 and 0.16 and a latency of 0.1, the picture at 0.16
        // looks for 0.06: the first newer pose is 0.08, so 0.04 is shown. While the history is
        // shorter than the latency, the oldest pose stands in.
        auto newer =
            std::find_if(poses_.begin(), poses_.end(), [&](const auto& p) { return p.first > then; });
        if (newer != poses_.begin())
            shown = std::prev(newer)->second;
        else
            shown = poses_.front().second;
        // Drops what is older than the pose just shown but keeps that one, because the next
        // picture may still need it.
        poses_.erase(poses_.begin(), newer == poses_.begin() ? newer : std::prev(newer));
        // Held at 2 s and played from 10.0 with a latency of 0.1, a picture at 10.05 still shows 2
        // s and one at 10.6 shows 2.5 s.
        footageTime = playingSince_ ? heldAt_ + std::max(0.0, then - *playingSince_) : heldAt_;
    }
    // Rendering and encoding run without the lock, so hold(), play() and sent() need not wait for
    // them.
    std::string bytes = jpeg(*render(footageTime, shown));
    std::lock_guard lock(mutex_);
    sent_.push_back(Sent{now, footageTime, shown});
    renderSeconds_ += threadSeconds() - started;
    return bytes;
}

// Returns a copy made under the lock, so the caller can walk through it while further pictures are
// being logged.
std::vector<VirtualPTZ::Sent> VirtualPTZ::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// Empties the log only; the pose history and the renderSeconds() total carry on.
void VirtualPTZ::clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

double VirtualPTZ::renderSeconds() const {
    std::lock_guard lock(mutex_);
    return renderSeconds_;
}

} // namespace velmora::test
