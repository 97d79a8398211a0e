#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// The whole content of a regular file, or nothing when it is missing, unreadable or not a regular
// file (a FIFO or device is never opened for reading, so a stray one cannot block the caller).
std::optional<std::string> readFileContents(const std::filesystem::path& path);

} // namespace velmora
