/*
 * Exercises loading, saving and copying a settings file, the atomic writer and the folder lookup,
 * on real files in temporary folders. A test plants files with writePlain, calls the store, then
 * judges the result from outside it through contents, mode and entries. The umask and the
 * environment belong to the whole process, so ScopedUmask and ScopedEnv put them back at the end
 * of their scope. Order matters in several tests: keepCopy runs before save, load also clears
 * stale temporary files, and helper threads are joined before their results are read.
 */
#include "storage/ConfigStore.h"
#include "storage/ApplicationFolder.h"
#include "storage/AtomicFile.h"
#include "storage/FileContents.h"
#include "storage/TempFolder.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <poll.h>
#include <regex>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

using test::writePlain;

std::string contents(const fs::path& path) {
    // A failed read becomes a text that no test writes, so it shows up as a plain mismatch in the
    // comparison.
    return readFileContents(path).value_or("<unreadable>");
}

unsigned mode(const fs::path& path) {
    struct stat info {};
    // Real results fit in 07777, so 0xFFFF can only mean that stat failed, for example because the
    // file has gone. stat follows links, so a link reports the mode of its target.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
}

AppConfig sampleConfig() {
    AppConfig config;
    CameraConfig camera;
    camera.id = *UUID::parse("6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B");
    camera.name = "Stage";
    camera.kind = CameraConfig::Kind::simulator;
    camera.host = "";
    camera.username = "";
    config.cameras = {camera};
    config.apiEnabled = true;
    config.apiToken = "secret-token";
    return config;
}

// Directory order is unspecified, hence the sort. Dot files are listed too, which is what lets a
// forgotten temporary file fail a comparison.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// umask hands back the mask it replaces, which the destructor restores. Threads share the mask, so
// files made by another thread meanwhile are affected as well.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Only the pointer to the name is kept, so the name must outlive the object; the tests pass
// literals. A null value removes the variable, and a variable that was absent before is removed
// again at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because setenv may invalidate the text getenv
        // points to.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Runs `body` on a thread that file permissions bind like any user's: without the capabilities
// that let the superuser read and search past them (capabilities belong to one thread). Anywhere
// else this changes nothing.
void withFilePermissionsEnforced(const std::function<void()>& body) {
    // The join makes it fine for the body to use the caller's locals by reference. ASSERT_EQ
    // leaves only this lambda: if capset fails, the body is skipped and the test is marked failed.
    std::thread([&] {
        // Process id 0 means the calling thread. This header version works with two data elements
        // of 32 capabilities each; both capabilities cleared below have numbers under 32, so they
        // sit in data[0].
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
                data[0].effective &= ~(1u << capability);
            ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
        }
        body();
    }).join();
}

} // namespace

TEST(ConfigStore, MissingFileGivesDefaultsAndSaveCreatesTheFolders) {
    TempFolder temp;
    ConfigStore store(temp / "Velmora" / "config.json");
    EXPECT_EQ(store.fileURL(), temp / "Velmora" / "config.json");
    EXPECT_EQ(store.load(), AppConfig{});
    EXPECT_FALSE(store.loadChecked().unreadable); // nothing there is nothing lost
    EXPECT_FALSE(fs::exists(temp / "Velmora"));   // loading touches nothing

    auto config = sampleConfig();
    // An optional member is set here so that the round trip covers it too; sampleConfig leaves it
    // absent.
    config.presetsFolder = "/srv/presets";
    store.save(config);
    EXPECT_EQ(store.load(), config);
    EXPECT_EQ(entries(temp / "Velmora"), std::vector<std::string>{"config.json"}); // no temporary left
}

TEST(ConfigStore, UnreadableFilesGiveDefaultsAndStayUntouched) {
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"not JSON", "cameras: none"},
        {"no apiToken", R"({"cameras": [], "apiEnabled": false, "apiPort": 8765})"},
        {"one bad camera among good ones",
         R"({"cameras": [{"id": "6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B", "name": "A", "kind": "Canon", "host": "",
             "username": "", "videoStream": 0, "settings": {}, "zones": []}],
             "apiEnabled": false, "apiPort": 8765, "apiToken": ""})"},
        {"JSON array", "[]"},
        {"truncated", R"({"cameras": [], "apiEnabled": false, "apiPort": 87)"},
        {"wrong types", R"({"cameras": {}, "apiEnabled": "yes", "apiPort": "8765", "apiToken": 1})"},
    };
    for (const auto& [what, text] : files) {
        TempFolder temp;
        writePlain(temp / "config.json", text);
        const ConfigStore store(temp / "config.json");
        // load alone cannot tell a damaged file from a missing one, since both give the defaults.
        // The flag from loadChecked makes the difference, and a caller needs it to keep a copy
        // before saving over the file.
        EXPECT_EQ(store.load(), AppConfig{}) << what;
        EXPECT_TRUE(store.loadChecked().unreadable) << what;
        EXPECT_EQ(contents(temp / "config.json"), text) << what;
    }

    // A folder or a FIFO in the file's place: still the defaults, and the FIFO never blocks the read.
    TempFolder temp;
    fs::create_directory(temp / "folder.json");
    EXPECT_EQ(ConfigStore(temp / "folder.json").load(), AppConfig{});
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // hang the test here.
    ASSERT_EQ(::mkfifo((temp / "fifo.json").c_str(), 0600), 0);
    EXPECT_EQ(ConfigStore(temp / "fifo.json").load(), AppConfig{});
}

TEST(ConfigStore, KeepsCopiesOfAFileBesideItWithoutEverReplacingOne) {
    TempFolder temp;
    // With an empty umask the 0600 expected below has to come from keepCopy itself.
    ScopedUmask permissive(0);
    const ConfigStore store(temp / "config.json");
    EXPECT_EQ(store.keepCopy(), std::nullopt); // no file, nothing to keep

    const std::string first = "{\"cameras\": [{\"name\": \"Stage\"";
    writePlain(store.fileURL(), first);
    // Both copies are given this one moment, which forces their time stamps, and so their names,
    // to collide.
    const auto now = std::chrono::system_clock::now();
    const auto kept = store.keepCopy(now);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parent_path(), temp.path());
    const std::string name = kept->filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(config\.json\.unreadable-\d{8}-\d{6})"))) << name;
    EXPECT_EQ(contents(*kept), first);
    EXPECT_EQ(mode(*kept), 0600u);
    EXPECT_EQ(contents(store.fileURL()), first); // the file itself is left for the save

    // The same moment again: a new name, the first copy untouched.
    writePlain(store.fileURL(), "second");
    const auto again = store.keepCopy(now);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filename().string(), name + "-2");
    EXPECT_EQ(contents(*again), "second");
    EXPECT_EQ(contents(*kept), first);
    // Copies are never read back.
    EXPECT_EQ(store.load(), AppConfig{});
}

TEST(ConfigStore, AFileWithoutReadPermissionIsKeptOwnerOnlyAndSurvivesTheSave) {
    // Mode 0200 lets the owner write but not read, 0000 neither. The text is also truncated JSON,
    // so it would count as unreadable even if it could be opened.
    for (const mode_t unreadable : {0200, 0000}) {
        TempFolder temp;
        const ConfigStore store(temp / "config.json");
        const std::string original = R"({"apiToken": "old-token")";
        writePlain(store.fileURL(), original);
        ASSERT_EQ(::chmod(store.fileURL().c_str(), unreadable), 0);
        // Without this, a run as the superuser would read the file regardless of its mode, and
        // keepCopy would never meet a refused read.
        withFilePermissionsEnforced([&] {
            EXPECT_TRUE(store.loadChecked().unreadable);
            // The copy has to come before the save, which puts new content under the same name.
            const auto kept = store.keepCopy();
            ASSERT_TRUE(kept);
            EXPECT_EQ(mode(*kept), 0600u) << "mode " << std::oct << unreadable;
            store.save(sampleConfig());
            // Read after the save on purpose: a save that wrote through to the copy would show up
            // here.
            EXPECT_EQ(contents(*kept), original);
            EXPECT_EQ(store.load(), sampleConfig());
        });
        EXPECT_EQ(mode(store.fileURL()), 0600u);
    }
}

TEST(ConfigStore, LoadingRemovesOnlyTheTemporaryFilesThatKilledSavesLeft) {
    TempFolder temp;
    const ConfigStore store(temp / "config.json");
    store.save(sampleConfig());
    const std::string uuid = "0D4C6E8A-1B2C-4D3E-9F40-5A6B7C8D9E0F";
    // The pattern is the prefix, a UUID in either case, and the ending .tmp, with nothing after
    // it.
    const std::string stale = ".velmora-" + uuid + ".tmp";
    writePlain(temp / stale, R"({"apiToken": "secret-token")");
    writePlain(temp / ".velmora-0d4c6e8a-1b2c-4d3e-9f40-5a6b7c8d9e01.tmp", "lower-case identity, ours too");

    // Kept: a save another process is writing right now (it holds the lock), names of other
    // patterns, a link, a folder, and a file of another user.
    const std::string beingWritten = ".velmora-1D4C6E8A-1B2C-4D3E-9F40-5A6B7C8D9E0F.tmp";
    writePlain(temp / beingWritten, "half");
    // An flock belongs to the open file, not to the process, so this descriptor blocks a second
    // open in the same process just as another program would. The lock lasts until the descriptor
    // is closed.
    const int writer = ::open((temp / beingWritten).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    // Each name misses the pattern in its own way: no UUID, no leading dot, something after .tmp,
    // another ending, and no prefix at all.
    const std::vector<std::string> others = {
        ".velmora-abc.tmp",
        "velmora-" + uuid + ".tmp",
        ".velmora-" + uuid + ".tmp.bak",
        ".velmora-" + uuid + ".json",
        "notes.tmp",
    };
    for (const auto& name : others)
        writePlain(temp / name, name);
    fs::create_directory(temp / "outside");
    writePlain(temp / "outside" / "target", "not ours to remove");
    const std::string link = ".velmora-2D4C6E8A-1B2C-4D3E-9F40-5A6B7C8D9E0F.tmp";
    fs::create_symlink(temp / "outside" / "target", temp / link);
    const std::string folder = ".velmora-3D4C6E8A-1B2C-4D3E-9F40-5A6B7C8D9E0F.tmp";
    fs::create_directory(temp / folder);
    const std::string foreign = ".velmora-4D4C6E8A-1B2C-4D3E-9F40-5A6B7C8D9E0F.tmp";
    writePlain(temp / foreign, "someone else's");
    // Giving a file away needs privilege. Where chown is refused the file still belongs to this
    // user, counts as stale and is removed, so it is expected to remain only when the call
    // succeeded.
    const bool canGiveAway = ::chown((temp / foreign).c_str(), ::geteuid() + 1, ::getegid()) == 0;

    // The cleaning is a side effect of this load; the listing below depends on it having run.
    EXPECT_EQ(store.load(), sampleConfig());
    std::vector<std::string> expected = others;
    for (const auto& name : {"config.json", "outside", link.c_str(), folder.c_str(), beingWritten.c_str()})
        expected.push_back(name);
    if (canGiveAway)
        expected.push_back(foreign);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(temp.path()), expected);
    EXPECT_EQ(contents(temp / "outside" / "target"), "not ours to remove");

    // Once its writer is gone, the half-written file is stale too.
    ::close(writer);
    // Exactly one: the link, the folder and a file given to another user still do not count.
    EXPECT_EQ(removeStaleTemporaryFiles(temp.path()), 1u);
    EXPECT_FALSE(fs::exists(temp / beingWritten));
}

TEST(ConfigStore, SavesSucceedWhileTheFolderIsCleaned) {
    TempFolder temp;
    const ConfigStore store(temp / "config.json");
    // The cleaner spins for the whole run to hit the moments between creating, locking and
    // renaming a temporary file. Taking a fresh file for a stale one would make the save fail.
    std::atomic<bool> saving{true};
    std::thread cleaner([&] {
        while (saving)
            removeStaleTemporaryFiles(temp.path());
    });
    AppConfig config = sampleConfig();
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
        // The port changes with each save, so the final load shows that the last one, with port
        // 1299, is in place.
        config.apiPort = 1000 + i;
        try {
            store.save(config);
        } catch (const std::system_error&) {
            // Counted instead of thrown on, because leaving the test with the cleaner still
            // joinable would end the whole process.
            ++failures;
        }
    }
    saving = false;
    // The cleaner has to stop before the folder is listed, so that nothing changes during the
    // final checks.
    cleaner.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store.load(), config);
    EXPECT_EQ(entries(temp.path()), std::vector<std::string>{"config.json"});
}

TEST(ConfigStore, WritesSortedPrettyJsonWithoutAbsentMembers) {
    TempFolder temp;
    ConfigStore store(temp / "config.json");
    store.save(sampleConfig());
    std::string first = contents(temp / "config.json");
    EXPECT_EQ(first.find("presetsFolder"), std::string::npos);
    EXPECT_EQ(first.find("password"), std::string::npos);
    // The keys appear in alphabetical order, indented by two spaces. Port 8765 is the default, as
    // sampleConfig sets none.
    EXPECT_NE(
        first.find("\n  \"apiEnabled\": true,\n  \"apiPort\": 8765,\n  \"apiToken\": \"secret-token\",\n  "
                   "\"cameras\": ["),
        std::string::npos)
        << first;
    store.save(sampleConfig());
    // Equal settings give equal bytes, so saving again without a change leaves the content
    // identical.
    EXPECT_EQ(contents(temp / "config.json"), first);

    // Writers of other platforms escape slashes; both forms read the same.
    writePlain(
        temp / "config.json",
        R"({"cameras": [], "apiEnabled": false, "apiPort": 1, "apiToken": "", "presetsFolder": "\/a\/b"})");
    EXPECT_EQ(store.load().presetsFolder, "/a/b");
}

TEST(ConfigStore, FileIsOwnerOnlyEvenWhenItWasWider) {
    TempFolder temp;
    ScopedUmask permissive(0);
    writePlain(temp / "config.json", "{}");
    ::chmod((temp / "config.json").c_str(), 0666);
    // The old mode 0666 must not carry over to the new content, and the umask of 0 cannot hide it
    // if it does.
    ConfigStore(temp / "config.json").save(sampleConfig());
    EXPECT_EQ(mode(temp / "config.json"), 0600u);
}

// The token in the settings file must never be readable by others, not even while the file is being
// written: every file that appears in the folder is looked at as soon as it appears.
TEST(ConfigStore, NoMomentWhereTheFileIsReadableByOthers) {
    TempFolder temp;
    ScopedUmask permissive(0); // a file made with default permissions would be readable by everyone
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch is set before the save starts, so the first temporary file is noticed too.
    // IN_ATTRIB also reports a mode that is changed after creation.
    ASSERT_GE(
        ::inotify_add_watch(watch, temp.path().c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB), 0);

    std::atomic<bool> saved{false};
    std::vector<std::pair<std::string, unsigned>> seen;
    std::thread observer([&] {
        // The buffer is read through inotify_event pointers, so it needs that type's alignment.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            pollfd fd{watch, POLLIN, 0};
            // The flag is read before the poll. If it is already true, the events of the save are
            // queued, so a poll that finds nothing proves the queue is drained. Read afterwards,
            // it could end the loop with events still waiting.
            bool finished = saved.load();
            if (::poll(&fd, 1, finished ? 0 : 50) <= 0) {
                if (finished)
                    return;
                continue;
            }
            ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + i);
                // Events about the watched folder itself carry no name.
                if (event->len > 0) {
                    unsigned m = mode(temp / event->name);
                    // The mode is looked up by name after the event, when a temporary file may
                    // already have been renamed; such a miss is no observation.
                    if (m != 0xFFFF)
                        seen.emplace_back(event->name, m);
                }
                // Events vary in size: the name follows the fixed part, and len includes its
                // padding.
                i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    auto config = sampleConfig();
    // 8 << 20 is 8388608 characters.
    config.apiToken = std::string(8 << 20, 't'); // a long write keeps the window wide open
    ConfigStore(temp / "config.json").save(config);
    saved = true;
    // seen has no lock; the join is what allows this thread to read it.
    observer.join();
    ::close(watch);

    // Without any observation the loop below would pass without checking anything.
    ASSERT_FALSE(seen.empty());
    // 077 selects the group and other bits: 0600 gives 0, while 0644 would give 044.
    for (const auto& [name, m] : seen)
        EXPECT_EQ(m & 077, 0u) << name << " had mode " << std::oct << m;
    EXPECT_EQ(mode(temp / "config.json"), 0600u);
}

TEST(ConfigStore, FailedSavesRaiseTheSystemErrorAndKeepTheOldFile) {
    TempFolder temp;
    // A file where the folder should be: the folder cannot be created and nothing is written.
    writePlain(temp / "Velmora", "not a folder");
    try {
        ConfigStore(temp / "Velmora" / "config.json").save(sampleConfig());
        FAIL() << "save succeeded";
    } catch (const std::system_error& e) {
        // The message has to name the path, so that a user can tell which place refused the save.
        EXPECT_NE(std::string(e.what()).find((temp / "Velmora").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(contents(temp / "Velmora"), "not a folder");

    // A folder with content in the file's place cannot be replaced: the error is raised, the folder
    // keeps its content and no temporary file remains.
    fs::create_directories(temp / "config.json");
    writePlain(temp / "config.json" / "keep", "kept");
    EXPECT_THROW(ConfigStore(temp / "config.json").save(sampleConfig()), std::system_error);
    EXPECT_EQ(contents(temp / "config.json" / "keep"), "kept");
    // The capital V sorts before the small c because strings compare by byte value.
    EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"Velmora", "config.json"}));
}

TEST(AtomicFile, OtherFilesGetTheDefaultPermissions) {
    TempFolder temp;
    // A mask of 022 turns the usual 0666 into the 0644 expected below, whatever mask the tests
    // were started with.
    ScopedUmask mask(022);
    writeFileAtomically(temp / "a.json", "one", false);
    EXPECT_EQ(mode(temp / "a.json"), 0644u);
    writeFileAtomically(temp / "a.json", "two", false);
    EXPECT_EQ(contents(temp / "a.json"), "two");
    writeFileAtomically(temp / "b.json", "three", true);
    EXPECT_EQ(mode(temp / "b.json"), 0600u);

    // Unlike the store's save, this function does not create missing folders.
    EXPECT_THROW(writeFileAtomically(temp / "missing" / "c.json", "x", false), std::system_error);
    EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"a.json", "b.json"}));
}

TEST(ApplicationFolder, FollowsTheConfigHomeVariable) {
    ScopedEnv home("HOME", "/home/someone");
    {
        // The block ends this override before the loop below sets its own values for the same
        // variable.
        ScopedEnv config("XDG_CONFIG_HOME", "/tmp/cfg");
        EXPECT_EQ(applicationFolder(), fs::path("/tmp/cfg/Velmora"));
        EXPECT_EQ(ConfigStore().fileURL(), fs::path("/tmp/cfg/Velmora/config.json"));
    }
    // Unset, empty and relative values all fall back to .config under HOME. The cast gives the
    // list one element type, as a bare nullptr has a type of its own.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
        ScopedEnv config("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(applicationFolder(), fs::path("/home/someone/.config/Velmora"));
    }
}
