#pragma once

#include "remote/HTTPResponse.h"
#include "session/SessionDiagnostics.h"

#include <asio.hpp>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace velmora {

class CameraModel;

// A number for the diagnostics answer: null when absent, else rounded to 4 decimal places (halves
// away from zero), which keeps thousands of logged values short.
nlohmann::json jsonNumber(std::optional<double> number);

// The remote diagnostics answer of one camera: its name, what the camera reported, the transport's
// counters, the frame and pose arrival times, and one row of 14 values per logged control tick (the
// column names are in "tickColumns"). Every logged entry is included; times are hostTime() seconds.
// "detectionEngine" names the library the person detector's networks run on, the instruction set
// of its kernels and the kernels of the networks' largest layers made so far (NeuralEngine).
nlohmann::json diagnosticsJSON(const SessionDiagnostics& diagnostics, const CameraModel& camera);
// The same for a camera of that name; touches no model, so it may run on any thread.
nlohmann::json diagnosticsJSON(const SessionDiagnostics& diagnostics, const std::string& name);
// The same, built on a thread of the shared runtime: thousands of rows that the main thread, and
// every remote request waiting for it, need not wait for. Resumes the caller on its executor.
// Diagnostics answers are built and written one at a time, so that clients reading them in a loop
// take one of the runtime's threads at most, and the remote server and the cameras keep the rest.
asio::awaitable<nlohmann::json> diagnosticsJSONOnRuntime(SessionDiagnostics diagnostics, std::string name);
// The answer with `object` as its body (HTTPResponse::json), written there in the same way.
asio::awaitable<HTTPResponse> diagnosticsAnswerOnRuntime(nlohmann::json object);

} // namespace velmora
