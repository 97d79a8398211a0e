#pragma once

#include <filesystem>

namespace velmora {

// The folder that holds the settings file and the default presets folder:
// $XDG_CONFIG_HOME/Velmora, or ~/.config/Velmora when that variable is unset, empty or relative.
// Only works the path out; nothing is created.
std::filesystem::path applicationFolder();

} // namespace velmora
