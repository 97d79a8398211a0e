#include "detection/ModelFolder.h"
#include "detection/DNNPersonDetector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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

// The advice fits how the program was started. From its build tree: the folder, and scripts/setup.
// Installed: every folder searched, and what such a user can do, never scripts/setup, which they
// do not have.
TEST(ModelFolderTest, TheMessagesAdviseAsFitsHowTheProgramWasStarted) {
    EXPECT_TRUE(ModelFolder::runsFromBuildTree()) << "the tests run from the build tree";
    const fs::path home = fs::temp_directory_path() / "velmora-model-advice" / "home",
                   cache = home / ".cache" / "velmora" / "models";
    ScopedEnv noVariable("VELMORA_MODEL_DIR", std::nullopt);
    ScopedEnv homeHere("HOME", home.string());

    EXPECT_EQ(ModelFolder::missingMessage(cache, true),
              "The person detector's model files are missing from " + cache.string() +
                  ". Run scripts/setup to install them.");
    EXPECT_EQ(ModelFolder::unreadableMessage(cache, true),
              "The person detector's model files in " + cache.string() +
                  " cannot be read. Run scripts/setup to install them again.");

    const std::vector<fs::path> searched = ModelFolder::searched();
    ASSERT_GE(searched.size(), 2u);
    EXPECT_EQ(searched[0], cache);
    EXPECT_EQ(searched[1], *ModelFolder::installed());
    std::string folders;
    for (std::size_t i = 0; i < searched.size(); ++i)
        folders += (i == 0 ? "" : i + 1 == searched.size() ? " and " : ", ") + searched[i].string();
    EXPECT_EQ(ModelFolder::missingMessage(cache, false),
              "The person detector's model files are missing from " + folders +
                  ". Install Velmora again to bring them back.");
    EXPECT_EQ(ModelFolder::unreadableMessage(cache, false),
              "The person detector's model files in " + cache.string() +
                  " cannot be read. Install Velmora again to replace them.");
    // A folder the search does not know (a detector made on a folder of the caller's) is named alone.
    EXPECT_EQ(ModelFolder::missingMessage("/somewhere/else", false),
              "The person detector's model files are missing from /somewhere/else. Install Velmora again to "
              "bring them back.");

    // The variable alone is searched, and what to do about it is said.
    ScopedEnv variable("VELMORA_MODEL_DIR", "/opt/models");
    EXPECT_EQ(ModelFolder::searched(), std::vector<fs::path>{"/opt/models"});
    EXPECT_EQ(ModelFolder::missingMessage("/opt/models", false),
              "The person detector's model files are missing from /opt/models. VELMORA_MODEL_DIR names this "
              "folder: point it at the folder that holds them, or leave it unset.");
}
