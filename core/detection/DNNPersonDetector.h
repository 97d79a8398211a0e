#pragma once

#include "detection/BodyPose.h"
#include "detection/DetectorCoverage.h"
#include "detection/PersonDetector.h"

#include <filesystem>
#include <memory>
#include <string>

namespace velmora {

class DetectionWorkers;

// The person detector: MoveNet MultiPose Lightning finds the body joints of up to
// six people and BlazeFace (back-camera variant) finds faces, both on the same 256-pixel picture;
// BodyPose turns joints and faces into detections.
//
// At 256 pixels a person a tenth of the picture tall is too small for the body-pose network, which
// is what a wide shot shows. So each call also looks closely where people are: the small people
// already found, cut out and put side by side into one more run of the body-pose network (a
// mosaic), and now and then a tile of the picture at a larger scale, taken in turn, to discover
// people nothing hints at. People found twice are merged.
//
// Threads: one instance serves one camera's video task. detect() may be called from any thread,
// and several calls on one instance may run at once (a camera with more than one picture in
// flight): they share only the choice of tiles, under a lock held for moments. Every network runs
// whole on one thread, with no pool of its own, and belongs to that thread rather than to the
// detector (NeuralNetwork::ofThisThread): the cores are shared through DetectionWorkers, which
// every camera's detector uses, and the networks' memory grows with the workers, not the cameras.
// Every look of a call (the whole picture, its tiles, the mosaic, the faces) runs at the whole
// picture's input size, whose networks are made with the first picture of that shape.
class DNNPersonDetector final : public PersonDetector {
public:
    static constexpr const char* poseModelFile = "movenet-multipose.graph";
    static constexpr const char* faceModelFile = "blazeface-back.graph";

    // Where the model files are looked for (ModelFolder::find()).
    static std::filesystem::path defaultModelDirectory();

    using Coverage = DetectorCoverage;

    // Loads both networks. Throws PersonDetectorError with a message for the operator when a model
    // file is missing or cannot be read; the caller shows it and keeps showing video. The networks
    // of one call (the whole picture, its tiles, the mosaic, the faces) run side by side on
    // `workers`, the calling thread taking part; without workers, one after the other on the
    // calling thread alone.
    explicit DNNPersonDetector(const std::filesystem::path& modelDirectory = defaultModelDirectory(),
                               Coverage coverage = Coverage{}, DetectionWorkers* workers = sharedWorkers());
    // The workers every camera's detector shares (DetectionWorkers::shared()).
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
        double prepare = 0;      // scaling the picture into the network inputs
        double pose = 0;         // body-pose network, every look of the call added up
        double faces = 0;        // face network
        double decode = 0;       // decoding the outputs and building detections
        double networks = 0;     // from the first network's start to the last one's end
        int tiles = 0;           // body-pose runs besides the whole picture (tiles and mosaics)
        double multiplyAdds = 0; // of every network run in the call
    };
    std::vector<Detection> detect(const Image& image, Timings& timings);
    Analysis analyse(const Image& image, Timings& timings);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velmora
