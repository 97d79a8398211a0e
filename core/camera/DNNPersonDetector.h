#pragma once

#include "camera/BodyPose.h"
#include "camera/PersonDetector.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace velmora {

// How much of the picture each call of the person detector looks at closely: tiles of 1/tileZoom of
// the picture's width and height, up to tilesPerCall of them per call. No tiles at all (a zoom of 1
// or none per call) is the whole picture at the networks' native size alone.
//
// Tiles pay where someone may be too small for the whole picture: a tile is looked at when the
// whole picture's person-centre map reached minInterest in it on the last call, away from people
// already found large there; other tiles are still looked at in turn every sweepEvery calls, so
// that someone the whole picture shows no trace of is found within a few seconds. A minInterest of
// 0 takes every tile in turn.
struct DetectorCoverage {
    double tileZoom = 2.5;
    int tilesPerCall = 1;
    float minInterest = 0.2f;
    int sweepEvery = 3;
};

// The person detector: MoveNet MultiPose Lightning finds the body joints of up to
// six people and BlazeFace (back-camera variant) finds faces, both on the same 256-pixel picture;
// BodyPose turns joints and faces into detections.
//
// At 256 pixels a person a tenth of the picture tall is too small for the body-pose network, which
// is what a wide shot shows. So each call also looks at a few overlapping tiles of the picture at a
// larger scale, taking them in turn from call to call: every part of the picture is seen closely
// several times a second, and people found twice are merged.
//
// Threads: one instance serves one camera's video task. detect() may be called from any thread,
// but calls on one instance run one at a time (each instance owns its networks and buffers); there
// is no lock shared between instances, so cameras with their own detectors never wait for each
// other. Every network runs whole on one thread, with no pool of its own: the cores are shared
// through DetectionWorkers, which every camera's detector uses.
class DetectionWorkers;

class DNNPersonDetector final : public PersonDetector {
public:
    static constexpr const char* poseModelFile = "movenet-multipose.graph";
    static constexpr const char* faceModelFile = "blazeface-back.graph";

    // Where the model files are looked for (ModelFolder::find()).
    static std::filesystem::path defaultModelDirectory();

    // Loads both networks. Throws PersonDetectorError with a message for the operator when a model
    // file is missing or cannot be read; the caller shows it and keeps showing video.
    using Coverage = DetectorCoverage;

    // The networks of one call (the whole picture, its tiles, the faces) run side by side on
    // `workers`, the calling thread taking part; without workers, one after the other on the
    // calling thread alone.
    explicit DNNPersonDetector(const std::filesystem::path& modelDirectory = defaultModelDirectory(),
                               Coverage coverage = Coverage{}, DetectionWorkers* workers = sharedWorkers());
    static DetectionWorkers* sharedWorkers();
    ~DNNPersonDetector() override;
    DNNPersonDetector(const DNNPersonDetector&) = delete;
    DNNPersonDetector& operator=(const DNNPersonDetector&) = delete;

    std::vector<Detection> detect(const Image& image) override;

    // What the networks found, before the geometry: body poses strongest first and face boxes
    // strongest first, in normalised frame coordinates. detect() pairs them with BodyPose. Faces
    // come from the whole picture; bodies from it and this call's tiles.
    struct Analysis {
        std::vector<BodyPose> bodies;
        std::vector<Rect> faces;
    };
    Analysis analyse(const Image& image);

    // Seconds spent in each step of the last detect(), for measuring.
    struct Timings {
        double prepare = 0;  // scaling the picture into the network inputs
        double pose = 0;     // body-pose network, every look of the call added up
        double faces = 0;    // face network
        double decode = 0;   // decoding the outputs and building detections
        double networks = 0; // from the first network's start to the last one's end
        int tiles = 0;       // tiles looked at besides the whole picture
    };
    std::vector<Detection> detect(const Image& image, Timings& timings);
    Analysis analyse(const Image& image, Timings& timings);

private:
    struct Networks;
    std::mutex mutex_;
    std::unique_ptr<Networks> networks_;
};

} // namespace velmora
