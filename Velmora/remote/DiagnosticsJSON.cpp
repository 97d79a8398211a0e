/*
 * Turns a session's logged diagnostics into one JSON object and that object into an HTTP response.
 * The diagnosticsJSON() overloads do the building, with tickRow() making a compact array per
 * control tick. The two coroutines move their input to a strand shared by all callers, do the work
 * there and then resume the caller. The column names and the rows are written separately and must
 * stay in the same order.
 */
#include "remote/DiagnosticsJSON.h"

#include "async/Runtime.h"
#include "async/Task.h"
#include "detection/NeuralEngine.h"
#include "model/CameraModel.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace velmora {

namespace {

// Scales by 10000, rounds to a whole number and scales back: 1.23456 becomes 12345.6, then 12346,
// then 1.2346.
double rounded(double number) {
    return std::round(number * 10000) / 10000;
}

// A row carries no names, so its order must match "tickColumns" in diagnosticsJSON(); add or move
// a value in both places. Absent values become null rather than being left out, which keeps later
// columns in their places.
nlohmann::json tickRow(const TickTrace& tick) {
    return nlohmann::json::array({
        rounded(tick.time),
        rounded(tick.pan),
        rounded(tick.tilt),
        rounded(tick.hfov),
        rounded(tick.stateAge),
        tick.subjectVisible,
        jsonNumber(tick.offsetX),
        jsonNumber(tick.offsetY),
        jsonNumber(tick.subjectPanVelocity),
        jsonNumber(tick.commandPan),
        jsonNumber(tick.commandTilt),
        rounded(tick.holdBoxScale),
        tick.phase,
        tick.people,
    });
}

} // namespace

nlohmann::json jsonNumber(std::optional<double> number) {
    if (!number)
        return nullptr;
    return rounded(*number);
}

// Reads the name from the camera model, so call it where the model may be used. Elsewhere pass the
// name itself to the overload below.
nlohmann::json diagnosticsJSON(const SessionDiagnostics& diagnostics, const CameraModel& camera) {
    return diagnosticsJSON(diagnostics, camera.config().name);
}

nlohmann::json diagnosticsJSON(const SessionDiagnostics& diagnostics, const std::string& name) {
    nlohmann::json o = nlohmann::json::object();
    o["ok"] = true;
    o["name"] = name;
    o["model"] = diagnostics.info.model;
    o["minSpeed"] = diagnostics.info.minSpeed;
    o["maxSpeed"] = diagnostics.info.maxSpeed;
    o["videoDelay"] = diagnostics.settings.videoDelay;

    nlohmann::json transport = nlohmann::json::object();
    // Inside this loop name is the counter's name and hides the parameter, which was already
    // stored above.
    for (const auto& [name, value] : diagnostics.transport)
        transport[name] = value;
    o["transport"] = std::move(transport);

    nlohmann::json frameTimes = nlohmann::json::array();
    for (double time : diagnostics.frameTimes)
        frameTimes.push_back(rounded(time));
    o["frameTimes"] = std::move(frameTimes);
    o["frameDetections"] = diagnostics.frameDetections;
    nlohmann::json stateTimes = nlohmann::json::array();
    for (double time : diagnostics.stateTimes)
        stateTimes.push_back(rounded(time));
    o["stateTimes"] = std::move(stateTimes);

    o["tickColumns"] = nlohmann::json::array({"time", "pan", "tilt", "hfov", "stateAge", "visible", "offsetX",
                                              "offsetY", "subjectPanVelocity", "commandPan", "commandTilt",
                                              "holdBoxScale", "phase", "people"});
    nlohmann::json ticks = nlohmann::json::array();
    for (const TickTrace& tick : diagnostics.ticks)
        ticks.push_back(tickRow(tick));
    o["ticks"] = std::move(ticks);

    // What the person detector's networks run on, for every camera alike.
    const NeuralEngine engine = NeuralEngine::inUse();
    nlohmann::json layers = nlohmann::json::array();
    for (const NeuralEngine::Layer& layer : engine.largestLayers)
        layers.push_back({{"network", layer.network},
                          {"layer", layer.what},
                          {"kernel", layer.kernel},
                          {"share", rounded(layer.share)}});
    o["detectionEngine"] = {{"library", engine.library},
                            {"isa", engine.isa},
                            {"vectorBits", engine.vectorBits},
                            {"largestLayers", std::move(layers)}};
    return o;
}

// g++ 12 takes the frame of the coroutine below, which Asio allocates with its own operator new, for
// one from the global one once the lambda is inlined, and warns of a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
asio::any_io_executor diagnosticsStrand() {
    // Created on the first call and shared from then on. Both coroutines below must use this same
    // strand, since separate ones would let a build and a write run side by side.
    static const asio::any_io_executor strand = asio::make_strand(async::Runtime::shared().executor());
    return strand;
}
} // namespace

asio::awaitable<nlohmann::json> diagnosticsJSONOnRuntime(SessionDiagnostics diagnostics, std::string name) {
    // The logs and the name move into the lambda, so the work on the other thread reads nothing
    // from the caller.
    auto build = [diagnostics = std::move(diagnostics),
                  name = std::move(name)]() -> asio::awaitable<nlohmann::json> {
        co_return diagnosticsJSON(diagnostics, name);
    };
    // Kept in a named variable, not a temporary inside the co_await, as g++ 12 may destroy such
    // temporaries twice.
    auto built = async::onExecutor(diagnosticsStrand(), std::move(build));
    nlohmann::json answer = co_await std::move(built);
    co_return answer;
}

asio::awaitable<HTTPResponse> diagnosticsAnswerOnRuntime(nlohmann::json object) {
    // The object goes with the lambda, so it is also destroyed there.
    auto write = [object = std::move(object)]() mutable -> asio::awaitable<HTTPResponse> {
        HTTPResponse response = HTTPResponse::json(200, std::move(object));
        // Drops whatever the object may still hold while on the strand, so that freeing a large
        // tree does not fall to the caller's thread. The lambda is mutable to allow this and the
        // move above.
        object = nullptr;
        co_return response;
    };
    auto written = async::onExecutor(diagnosticsStrand(), std::move(write));
    HTTPResponse response = co_await std::move(written);
    co_return response;
}
#pragma GCC diagnostic pop

} // namespace velmora
