#include "storage/PasswordStore.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora;

namespace {

// Runs a command of fixed, harmless words (no outside input) and gives its output.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer;
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return output;
}

// The keyring items of one camera as the Secret Service's own command-line tool sees them: one
// "[path]" line per item.
std::vector<std::string> itemPaths(const UUID& camera) {
    std::string out = run("secret-tool search --all service 'Velmora camera' account " + camera.string());
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.front() == '[')
            paths.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return paths;
}

class PasswordStoreTest : public testing::Test {
protected:
    void SetUp() override {
        if (!PasswordStore::serviceReachable())
            GTEST_SKIP() << "No Secret Service can be reached; run the tests inside scripts/with-keyring";
    }
    void TearDown() override {
        if (!IsSkipped())
            PasswordStore::setPassword("", camera);
    }
    UUID camera = UUID::random();
};

} // namespace

TEST_F(PasswordStoreTest, CameraWithoutItemReadsEmptyAndRemovingNothingIsFine) {
    EXPECT_EQ(PasswordStore::password(camera), "");
    EXPECT_NO_THROW(PasswordStore::setPassword("", camera));
    EXPECT_TRUE(itemPaths(camera).empty());
}

TEST_F(PasswordStoreTest, SecondWriteReplacesTheSameItemInPlace) {
    PasswordStore::setPassword("first", camera);
    auto before = itemPaths(camera);
    ASSERT_EQ(before.size(), 1u);
    PasswordStore::setPassword("second", camera);
    EXPECT_EQ(PasswordStore::password(camera), "second");
    // Replaced, not deleted and added again: the one item keeps its identity, so there is no moment
    // without a password and no way for a failed add to lose it.
    EXPECT_EQ(itemPaths(camera), before);

    PasswordStore::setPassword("", camera);
    EXPECT_EQ(PasswordStore::password(camera), "");
    EXPECT_TRUE(itemPaths(camera).empty());
}

TEST_F(PasswordStoreTest, PasswordBytesRoundTripAndBadUTF8IsReplaced) {
    const std::pair<std::string, std::string> cases[] = {
        {"p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC \xF0\x9F\x94\x91",
         "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC \xF0\x9F\x94\x91"},
        {"ab\xFF"
         "cd\xC3",
         "ab\xEF\xBF\xBD"
         "cd\xEF\xBF\xBD"},
        {"'quoted' \"and\" \\slashed", "'quoted' \"and\" \\slashed"},
    };
    for (const auto& [stored, read] : cases) {
        PasswordStore::setPassword(stored, camera);
        EXPECT_EQ(PasswordStore::password(camera), read);
    }
}

TEST_F(PasswordStoreTest, ItemsUseServiceAndUpperCaseAccount) {
    // A camera id read in lower case still names the upper-case account.
    auto lower = *UUID::parse("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
    PasswordStore::setPassword("from the store", lower);
    EXPECT_EQ(run("secret-tool lookup service 'Velmora camera' account A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"),
              "from the store");
    PasswordStore::setPassword("", lower);

    // An item made by another tool with the same two attributes is the camera's password.
    run("printf %s 'from elsewhere' | secret-tool store --label=x service 'Velmora camera' account " +
        camera.string());
    EXPECT_EQ(PasswordStore::password(camera), "from elsewhere");
}

// Without any Secret Service the application keeps working: reads give the empty password and
// writes report their error instead of hanging. Run in a child process whose session bus address
// leads nowhere, since a process keeps its first bus connection.
TEST(PasswordStoreWithoutService, ReadsAreEmptyAndWritesReportTheirError) {
    // The child's environment is made before the fork: only exec-safe calls happen in the child.
    std::vector<std::string> variables{"VELMORA_PASSWORD_STORE_CHILD=1",
                                       "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velmora-test-bus"};
    for (char** e = environ; *e; ++e) {
        std::string_view variable(*e);
        if (!variable.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !variable.starts_with("DISPLAY="))
            variables.emplace_back(variable);
    }
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    char name[] = "velmora_storage_tests", list[] = "--gtest_list_tests";
    char* argv[] = {name, list, nullptr};

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execve("/proc/self/exe", argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // A bound on a hang, not a timing goal: the child answers at once when it works.
    std::thread guard([child] {
        for (int i = 0; i < 600; ++i) {
            if (::kill(child, 0) != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(child, SIGKILL);
    });
    std::string output;
    char buffer[1024];
    while (ssize_t n = ::read(out[0], buffer, sizeof buffer)) {
        if (n < 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    guard.join();
    ASSERT_TRUE(WIFEXITED(status)) << "the child hung or crashed; output: " << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("reachable=0\n"), std::string::npos) << output;
    EXPECT_NE(output.find("password=[]\n"), std::string::npos) << output;
    EXPECT_NE(output.find("write failed: The keyring could not be reached: "), std::string::npos) << output;
}

namespace {
// The child side of the test above; runs before the test framework starts and ends the process.
[[maybe_unused]] const bool childRan = [] {
    if (!std::getenv("VELMORA_PASSWORD_STORE_CHILD"))
        return false;
    UUID camera = UUID::random();
    std::printf("reachable=%d\n", PasswordStore::serviceReachable() ? 1 : 0);
    std::printf("password=[%s]\n", PasswordStore::password(camera).c_str());
    try {
        PasswordStore::setPassword("pw", camera);
        std::printf("write succeeded\n");
    } catch (const KeychainError& e) {
        std::printf("write failed: %s\n", e.what());
    }
    std::fflush(stdout);
    std::_Exit(0);
}();
} // namespace
