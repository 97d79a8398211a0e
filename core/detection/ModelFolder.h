#pragma once

#include <filesystem>
#include <optional>

namespace velmora {

// Where the person detector's model files are looked for, in this order: $VELMORA_MODEL_DIR when
// set (and then only there); the user's cache ~/.cache/velmora/models, where scripts/setup puts
// them; the folder an installation carries them in, ../share/velmora/models from the program's
// own folder; the folder this build was configured with. A folder counts only when it holds the
// files, and every user can run an installed program whatever the builder's cache holds.
struct ModelFolder {
    ModelFolder() = delete;

    // The first folder that holds the model files; when none does, $VELMORA_MODEL_DIR or the
    // user's cache, so that the detector's message names where they are expected.
    static std::filesystem::path find();

    // The installation's folder for the running program, from /proc/self/exe; none when the
    // program's path cannot be read.
    static std::optional<std::filesystem::path> installed();

    // Whether `dir` holds both model files, each readable and not empty.
    static bool holdsModels(const std::filesystem::path& dir);
};

} // namespace velmora
