#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

    // The folders find() looks in, in its order, each once.
    static std::vector<std::filesystem::path> searched();

    // Whether the program runs from the build tree it was built in, beside the sources and their
    // scripts/setup; an installed program runs from elsewhere, and its user has neither.
    static bool runsFromBuildTree();

    // The operator's message when the model files are missing from `dir`, or are there but cannot
    // be read, with advice that fits how the program was started: from its build tree, run
    // scripts/setup; installed, the folders searched and how to bring the files back.
    static std::string missingMessage(const std::filesystem::path& dir,
                                      bool fromBuildTree = runsFromBuildTree());
    static std::string unreadableMessage(const std::filesystem::path& dir,
                                         bool fromBuildTree = runsFromBuildTree());
};

} // namespace velmora
