#pragma once

#include <string>

namespace velmora {

// How a line counts in the system log: a problem, or a fact worth keeping (what the program
// runs on).
enum class SystemLogPriority { error, info };

// Writes one line to the system log under the ident "Velmora".
void logToSystem(const std::string& line, SystemLogPriority priority = SystemLogPriority::error);

} // namespace velmora
