#pragma once

#include "tracking/Detection.h"
#include "tracking/PTZState.h"
#include "tracking/SubjectEstimate.h"
#include "tracking/TrackedPerson.h"

#include <optional>
#include <span>
#include <vector>

namespace velmora {

// Keeps one track per person seen in the video, in world directions, and decides which one is the
// subject the camera follows. A plain value used from one executor at a time.
//
// It runs for every video frame of every camera, so once its buffers have grown to the number of
// people in the picture an update allocates nothing.
struct SubjectTracker {
    bool autoSelect = true;            // choose and adopt a subject automatically
    std::vector<TrackedPerson> tracks; // in order of creation
    std::optional<int> selectedID;     // the subject's track
    double coastTime =
        0.8; // seconds: a longer gap restarts a track's filter; the subject counts as seen this long
    double reacquireTime = 12; // seconds the selected track survives unseen
    double pursuitTime = 5;    // seconds of motion a track's direction is extrapolated at most
    double adoptionDelay = 2;  // seconds the subject may be unseen before another person is adopted
    double steadyCutoff = 0.5; // Hz, direction filter at rest
    double speedResponse = 5;  // how fast the direction filter opens up with speed
    int nextID = 1;
    static constexpr double velocityCutoff = 0.8; // Hz
    static constexpr double boxCutoff = 0.8;      // Hz, for the reaches

    // One analysed frame: its detections, the camera pose at its capture time and that time.
    void update(std::span<const Detection> detections, const PTZState& ptz, double time);

    // The subject predicted to `time` while still counted as seen (up to coastTime after the last
    // sighting); absent otherwise or without a subject.
    std::optional<SubjectEstimate> subject(double time) const;
    // The subject's last known whereabouts, extrapolated for at most pursuitTime; present for as
    // long as the selected track exists.
    std::optional<SubjectEstimate> lastKnown(double time) const;

    // Selects the person whose last box (grown slightly) contains the normalised picture point,
    // the one whose box centre is nearest when boxes overlap. False when nobody was hit.
    bool select(Point point);
    // Steps through the people from left to right, wrapping round.
    void selectNext();
    void clearSelection() { selectedID.reset(); }
    // Forgets every track and the selection; ids keep counting on.
    void reset();

private:
    void refine(TrackedPerson& track, const Detection& detection, const PTZState& ptz, double time) const;
    const TrackedPerson* selectedTrack() const;

    struct Candidate {
        double distance;
        int track;
        int detection;
    };
    // Scratch buffers of update(), kept to reuse their storage from frame to frame.
    std::vector<Candidate> candidates_;
    std::vector<Angle2D> measured_;
    std::vector<char> trackUsed_;
    std::vector<char> detectionUsed_;
};

} // namespace velmora
