#include "detection/ModelFolder.h"
#include "detection/DNNPersonDetector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

void writeModels(const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* name : {DNNPersonDetector::poseModelFile, DNNPersonDetector::faceModelFile})
        std::ofstream(folder / name) << "graph";
}

} // namespace

// The lookup order: the variable alone when set; else the user's cache when it holds the files;
// else the installation's folder beside the program; a folder without the files, or an empty
// file, does not count.
TEST(ModelFolderTest, LooksInTheVariableTheCacheAndTheInstallation) {
    const fs::path root = fs::temp_directory_path() / ("velmora-model-folder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path home = root / "home", cache = home / ".cache" / "velmora" / "models";
    fs::create_directories(home);

    const auto installed = ModelFolder::installed();
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->filename(), "models");
    EXPECT_EQ(installed->parent_path().parent_path().filename(), "share");
    EXPECT_EQ(installed->parent_path().parent_path().parent_path(),
              fs::read_symlink("/proc/self/exe").parent_path().parent_path());

    ScopedEnv noVariable("VELMORA_MODEL_DIR", std::nullopt);
    ScopedEnv homeHere("HOME", home.string());
    // With nothing in the cache, another folder that holds them, or the cache when none does (so
    // that the detector's message names it).
    const fs::path chosen = ModelFolder::find();
    EXPECT_TRUE(chosen == cache || (chosen != cache && ModelFolder::holdsModels(chosen))) << chosen;

    writeModels(cache);
    EXPECT_TRUE(ModelFolder::holdsModels(cache));
    EXPECT_EQ(ModelFolder::find(), cache);

    std::ofstream(cache / DNNPersonDetector::faceModelFile, std::ios::trunc).flush();
    EXPECT_FALSE(ModelFolder::holdsModels(cache)) << "an empty file is no model";

    {
        ScopedEnv variable("VELMORA_MODEL_DIR", (root / "elsewhere").string());
        EXPECT_EQ(ModelFolder::find(), root / "elsewhere") << "the variable decides, even without the files";
    }
    {
        ScopedEnv variable("VELMORA_MODEL_DIR", "");
        EXPECT_NE(ModelFolder::find(), root / "elsewhere");
    }
    fs::remove_all(root);
}
