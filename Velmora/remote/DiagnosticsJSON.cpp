#include "remote/DiagnosticsJSON.h"

#include "model/CameraModel.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace velmora {

namespace {

double rounded(double number) {
    return std::round(number * 10000) / 10000;
}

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

nlohmann::json diagnosticsJSON(const SessionDiagnostics& diagnostics, const CameraModel& camera) {
    nlohmann::json o = nlohmann::json::object();
    o["ok"] = true;
    o["name"] = camera.config().name;
    o["model"] = diagnostics.info.model;
    o["minSpeed"] = diagnostics.info.minSpeed;
    o["maxSpeed"] = diagnostics.info.maxSpeed;
    o["videoDelay"] = diagnostics.settings.videoDelay;

    nlohmann::json transport = nlohmann::json::object();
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
    return o;
}

} // namespace velmora
