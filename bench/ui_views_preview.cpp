// One paint of the live picture at 1280 × 720 with six people and four zones over a video frame.
#include "model/CameraModel.h"
#include "support/CameraModelAccess.h"
#include "tracking/HostTime.h"
#include "views/PreviewView.h"
#include "viewstate/DetailState.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>

namespace velmora {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_ui_views_preview";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

std::shared_ptr<CameraModel> makeCamera() {
    auto services = std::make_shared<CameraServices>();
    services->readPassword = [](const UUID&) { return std::string(); };
    services->writePassword = [](const std::string&, const UUID&) {};
    services->networkTransport = [](const CameraConfig&, const std::string&) -> CameraTransport {
        return {};
    };
    CameraConfig config;
    config.id = UUID::random();
    config.name = "Bench";
    config.kind = CameraConfig::Kind::simulator;
    for (int i = 0; i < 4; ++i)
        config.zones.emplace_back(UUID::random(), "Zone " + std::to_string(i + 1), i != 3, -25.0 + 12 * i,
                                  -16.0 + 12 * i, -6.0, 4.0, 2.0, i + 1, 4.0, false);
    return CameraModel::create(config, services);
}

ImageRef makeFrame(int width, int height, std::uint8_t shade) {
    auto image = Image::make(width, height);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        image->pixels[i] = shade;
        image->pixels[i + 1] = std::uint8_t(shade / 2 + (i / 4) % 64);
        image->pixels[i + 2] = std::uint8_t(255 - shade);
        image->pixels[i + 3] = 255;
    }
    return image;
}

CameraSnapshot makeSnapshot(ImageRef frame) {
    CameraSnapshot snapshot;
    snapshot.image = std::move(frame);
    snapshot.connection = ConnectionStatus::connected;
    snapshot.ptz = PTZState{0, 0, 60, false, hostTime()};
    snapshot.holdBox = HoldBox{0.03, 0.05};
    for (int i = 0; i < 6; ++i) {
        TrackedPerson person;
        person.id = i + 1;
        person.rect = Rect{0.05 + 0.15 * i, 0.3, 0.08, 0.5};
        person.lastSeen = hostTime() - (i % 2);
        snapshot.people.push_back(person);
    }
    snapshot.selectedID = 3;
    return snapshot;
}

struct Scene {
    Scene(bool editing) {
        application();
        camera = makeCamera();
        state.setEditOverlays(editing);
        view = std::make_unique<PreviewView>(camera, &state);
        view->setShowPeople(true);
        view->resize(1280, 720);
        target = QImage(1280, 720, QImage::Format_ARGB32_Premultiplied);
    }
    DetailState state;
    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<PreviewView> view;
    QImage target;
};

// Repaints with the same frame: the overlays and a blit of the already scaled frame.
void BM_PaintOverlays(benchmark::State& run) {
    Scene scene(run.range(0) != 0);
    test::CameraModelAccess::apply(*scene.camera, makeSnapshot(makeFrame(1280, 720, 90)));
    for (auto _ : run) {
        scene.view->render(&scene.target);
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_PaintOverlays)->ArgName("editing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A new frame on every paint, as while video runs: 1280 × 720 shown as it is, 1920 × 1080 scaled.
void BM_PaintNewFrame(benchmark::State& run) {
    Scene scene(false);
    const int width = int(run.range(0));
    const ImageRef frames[2] = {makeFrame(width, width * 9 / 16, 60), makeFrame(width, width * 9 / 16, 120)};
    int next = 0;
    for (auto _ : run) {
        test::CameraModelAccess::apply(*scene.camera, makeSnapshot(frames[next]));
        next = 1 - next;
        scene.view->render(&scene.target);
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_PaintNewFrame)->ArgName("frameWidth")->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora
