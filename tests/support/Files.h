#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::test {

// Writes `text` to `path` byte for byte, making its folder first: a file as another program or an
// older version would have left it.
inline void writePlain(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace velmora::test
