/*
 * Picks the folder the person detector loads its two model files from, and words the messages
 * shown when that fails. The candidates come from environment variables, the running program's own
 * path and, where defined, a build-time macro. The search and the list of searched folders both
 * build on the same helpers and must keep the same order, since the missing-files message prints
 * that list as what was tried. Nothing is cached, so each call reads the environment and disk
 * afresh.
 */
#include "detection/ModelFolder.h"

#include "detection/DNNPersonDetector.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace velmora {

namespace {

bool readable(const std::filesystem::path& path) {
    std::error_code ec;
    // A failed file_size returns the largest value rather than 0, so the size test alone would let
    // it pass; the trailing ec check catches it.
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0 || ec)
        return false;
    // Another user's files may be there without being readable by this one.
    return std::ifstream(path, std::ios::binary).good();
}

std::optional<std::filesystem::path> variable() {
    // A variable set to an empty string counts as unset, so the search goes on to the other
    // folders.
    if (const char* env = std::getenv("VELMORA_MODEL_DIR"); env && *env)
        return std::filesystem::path(env);
    return std::nullopt;
}

std::optional<std::filesystem::path> cache() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".cache" / "velmora" / "models";
    return std::nullopt;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::filesystem::path>& folders) {
    std::string text;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // With three folders, i = 1 is preceded by a comma and i = 2, the last, by "and".
        if (i > 0)
            text += i + 1 == folders.size() ? " and " : ", ";
        text += folders[i].string();
    }
    return text;
}

// What an installed program's user can do about the files in `dir`.
std::string installedAdvice(const std::filesystem::path& dir, const char* bringBack) {
    // An unset variable compares unequal to every path, so it falls through to the reinstall
    // advice.
    if (variable() == dir)
        return " VELMORA_MODEL_DIR names this folder: point it at the folder that holds them, or leave it "
               "unset.";
    return std::string(" Install Velmora again to ") + bringBack + ".";
}

} // namespace

bool ModelFolder::holdsModels(const std::filesystem::path& dir) {
    return readable(dir / DNNPersonDetector::poseModelFile) &&
           readable(dir / DNNPersonDetector::faceModelFile);
}

std::optional<std::filesystem::path> ModelFolder::installed() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty())
        return std::nullopt;
    // The first parent_path drops the program's name and the second its folder: /usr/bin/velmora
    // gives /usr/share/velmora/models.
    return program.parent_path().parent_path() / "share" / "velmora" / "models";
}

std::filesystem::path ModelFolder::find() {
    // Returned without looking for the files, so a wrong setting shows up in the message instead
    // of being passed over for another folder.
    if (auto env = variable())
        return *env;
    // The local variable hides the function of the same name, hence the qualified call.
    const std::optional<std::filesystem::path> cache = velmora::cache();
    if (cache && holdsModels(*cache))
        return *cache;
    if (auto folder = installed(); folder && holdsModels(*folder))
        return *folder;
#ifdef VELMORA_BUILD_MODEL_DIR
    const std::filesystem::path built = VELMORA_BUILD_MODEL_DIR;
    // Without HOME there is no cache folder to name, so the build's folder is returned even when
    // it lacks the files.
    if (holdsModels(built) || !cache)
        return built;
#endif
    return cache.value_or(std::filesystem::path());
}

std::vector<std::filesystem::path> ModelFolder::searched() {
    if (auto env = variable())
        return {*env};
    std::vector<std::filesystem::path> folders;
    auto add = [&folders](const std::optional<std::filesystem::path>& folder) {
        // Normalising is textual, so /a/../b and /b count as one folder, but a symbolic link and
        // its target stay two.
        if (folder && std::find(folders.begin(), folders.end(), folder->lexically_normal()) == folders.end())
            folders.push_back(folder->lexically_normal());
    };
    add(cache());
    add(installed());
#ifdef VELMORA_BUILD_MODEL_DIR
    add(std::filesystem::path(VELMORA_BUILD_MODEL_DIR));
#endif
    return folders;
}

bool ModelFolder::runsFromBuildTree() {
#ifdef VELMORA_BUILD_TREE
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path tree = std::filesystem::weakly_canonical(VELMORA_BUILD_TREE, ec);
    // The second call overwrites ec, so failure is judged by the empty path that either call
    // returns on error.
    if (program.empty() || tree.empty())
        return false;
    // For a tree /src/build, /src/build/bin/app gives bin/app, while /usr/bin/app gives
    // ../../usr/bin/app, whose first part marks it as outside.
    const std::filesystem::path inside = program.lexically_relative(tree);
    return !inside.empty() && *inside.begin() != "..";
#else
    return false;
#endif
}

std::string ModelFolder::missingMessage(const std::filesystem::path& dir, bool fromBuildTree) {
    const std::string start = "The person detector's model files are missing from ";
    if (fromBuildTree)
        return start + dir.string() + ". Run scripts/setup to install them.";
    std::vector<std::filesystem::path> folders = searched();
    // A folder that the search would not have visited is named alone, as the searched list would
    // not explain it.
    if (std::find(folders.begin(), folders.end(), dir.lexically_normal()) == folders.end())
        folders = {dir};
    return start + listed(folders) + "." + installedAdvice(dir, "bring them back");
}

std::string ModelFolder::unreadableMessage(const std::filesystem::path& dir, bool fromBuildTree) {
    const std::string start = "The person detector's model files in " + dir.string() + " cannot be read.";
    if (fromBuildTree)
        return start + " Run scripts/setup to install them again.";
    return start + installedAdvice(dir, "replace them");
}

} // namespace velmora
