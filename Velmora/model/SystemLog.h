#pragma once

#include <string>

namespace velmora {

// Writes one line to the system log under the ident "Velmora".
void logToSystem(const std::string& line);

} // namespace velmora
