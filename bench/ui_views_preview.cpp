// One paint of the live picture at 1280 × 720 with six people and four zones over a video frame.
#include "model/CameraModel.h"
#include "model/CameraServices.h"
#include "model/QtExecutor.h"
#include "support/FakeTransport.h"
#include "tracking/HostTime.h"
#include "views/PreviewView.h"
#include "viewstate/DetailState.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>

#include <asio.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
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

// A network camera played by a fake the benchmark feeds: the pictures reach the view as a camera's
// do, through the camera's session and model.
std::shared_ptr<CameraModel> makeCamera(const std::shared_ptr<test::FakeTransport>& fake) {
    auto services = std::make_shared<CameraServices>();
    services->readPassword = [](const UUID&) { return std::string(); };
    services->writePassword = [](const std::string&, const UUID&) {};
    services->networkTransport = [fake](const CameraConfig&, const std::string&) {
        return CameraTransport{fake, fake};
    };
    CameraConfig config;
    config.id = UUID::random();
    config.name = "Bench";
    config.kind = CameraConfig::Kind::canon;
    config.host = "127.0.0.1";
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

// Six people side by side.
DetectionFrame makeDetections(ImageRef frame) {
    DetectionFrame detections;
    detections.image = std::move(frame);
    detections.arrivalTime = hostTime();
    for (int i = 0; i < 6; ++i)
        detections.detections.push_back(Detection::fromBody(Rect{0.05 + 0.15 * i, 0.3, 0.08, 0.5}, 0.1));
    return detections;
}

template <typename Predicate> bool pumpUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Scene {
    Scene(bool editing) {
        application();
        camera = makeCamera(fake);
        state.setEditOverlays(editing);
        view = std::make_unique<PreviewView>(camera, &state);
        view->setShowPeople(true);
        view->resize(1280, 720);
        target = QImage(1280, 720, QImage::Format_ARGB32_Premultiplied);
        camera->connect();
        ready = pumpUntil([this] { return camera->connection() == ConnectionStatus::connected; }) &&
                fake->pushState(PTZState{0, 0, 60, false, hostTime()}) &&
                pumpUntil([this] { return camera->snapshot().ptz.has_value(); });
    }
    ~Scene() {
        auto done = std::make_shared<bool>(false);
        asio::co_spawn(mainExecutor(), camera->retire(), [done](std::exception_ptr) { *done = true; });
        pumpUntil([done] { return *done; });
    }
    // The camera sends the picture; false when the view's model did not show it in time.
    bool show(const ImageRef& frame) {
        return fake->pushFrame(makeDetections(frame)) && pumpUntil([&] {
                   return camera->snapshot().image == frame && camera->snapshot().people.size() == 6;
               });
    }

    std::shared_ptr<test::FakeTransport> fake = std::make_shared<test::FakeTransport>();
    DetailState state;
    std::shared_ptr<CameraModel> camera;
    std::unique_ptr<PreviewView> view;
    QImage target;
    bool ready = false;
};

// Repaints with the same frame: the overlays and a blit of the already scaled frame.
void BM_PaintOverlays(benchmark::State& run) {
    Scene scene(run.range(0) != 0);
    if (!scene.ready || !scene.show(makeFrame(1280, 720, 90))) {
        run.SkipWithError("the camera did not show its picture");
        return;
    }
    for (auto _ : run) {
        scene.view->render(&scene.target);
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_PaintOverlays)->ArgName("editing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A new frame on every paint, as while video runs: 1280 × 720 shown as it is, 1920 × 1080 scaled.
// The picture's way through the session is not timed, only the paint.
void BM_PaintNewFrame(benchmark::State& run) {
    Scene scene(false);
    const int width = int(run.range(0));
    const ImageRef frames[2] = {makeFrame(width, width * 9 / 16, 60), makeFrame(width, width * 9 / 16, 120)};
    int next = 0;
    if (!scene.ready) {
        run.SkipWithError("the camera did not connect");
        return;
    }
    for (auto _ : run) {
        run.PauseTiming();
        const bool shown = scene.show(frames[next]);
        run.ResumeTiming();
        if (!shown) {
            run.SkipWithError("the camera did not show its picture");
            break;
        }
        next = 1 - next;
        scene.view->render(&scene.target);
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_PaintNewFrame)->ArgName("frameWidth")->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velmora
