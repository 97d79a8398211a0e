#pragma once

#include "session/SessionDiagnostics.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmora {

class CameraModel;

// A number for the diagnostics answer: null when absent, else rounded to 4 decimal places (halves
// away from zero), which keeps thousands of logged values short.
nlohmann::json jsonNumber(std::optional<double> number);

// The remote diagnostics answer of one camera: its name, what the camera reported, the transport's
// counters, the frame and pose arrival times, and one row of 14 values per logged control tick (the
// column names are in "tickColumns"). Every logged entry is included; times are hostTime() seconds.
nlohmann::json diagnosticsJSON(const SessionDiagnostics& diagnostics, const CameraModel& camera);

} // namespace velmora
