// The camera client against a web server that we did not write: lighttpd from Debian, started on
// loopback with a configuration written here, serving the camera's answers as static files under
// "/-wvhttp-01-/" behind Basic, Digest MD5 or Digest SHA-256, and Motion-JPEG from a CGI program
// whose output lighttpd sends with chunked transfer coding.
#include "support/CameraHTTPTestSupport.h"
#include "support/Waiting.h"

#include "camera/XCClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

const std::string kInfoPath = "/-wvhttp-01-/info.cgi";
const std::string kControl = "/-wvhttp-01-/control.cgi";
const std::string kVideoPath = "/-wvhttp-01-/video.cgi";

std::optional<std::string> findProgram(const char* name) {
    for (const char* folder :
         {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Pictures as the camera sends them: JPEG markers around bytes that look random, of very different
// sizes, one of them holding the stream's own delimiter (each part carries its length).
std::vector<std::string> pictures() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::string> out;
    for (std::size_t size : {4u, 3000u, 70001u, 160000u, 17u}) {
        std::string picture(size, '\0');
        for (char& c : picture)
            c = static_cast<char>(byte(random));
        picture.front() = '\xFF';
        picture.back() = '\xD9';
        out.push_back(std::move(picture));
    }
    out[2].replace(100, 17, "\r\n--camboundary\r\n");
    return out;
}

// The video program: every picture in a part with its length, written in pieces of uneven size,
// each flushed on its own, so that lighttpd's chunks fall anywhere in the parts.
std::string videoProgram(const fs::path& pictureFolder) {
    return "import os, sys\n"
           "folder = '" +
           pictureFolder.string() +
           "'\n"
           "out = sys.stdout.buffer\n"
           "stream = b''\n"
           "for name in sorted(os.listdir(folder)):\n"
           "    picture = open(os.path.join(folder, name), 'rb').read()\n"
           "    stream += b'--camboundary\\r\\nContent-Type: image/jpeg\\r\\nContent-Length: %d\\r\\n\\r\\n' "
           "% len(picture) + picture + b'\\r\\n'\n"
           "out.write(b'Content-Type: multipart/x-mixed-replace; boundary=camboundary\\r\\n\\r\\n')\n"
           "out.flush()\n"
           "sizes = [1, 5, 4096, 3, 17, 65537, 2, 1000, 30000]\n"
           "at = 0\n"
           "piece = 0\n"
           "while at < len(stream):\n"
           "    n = sizes[piece % len(sizes)]\n"
           "    out.write(stream[at:at + n])\n"
           "    out.flush()\n"
           "    at += n\n"
           "    piece += 1\n";
}

// One lighttpd in a folder of its own, on a free loopback port. The listening socket is made
// here and handed over as systemd would (LISTEN_FDS), so the server answers from its first
// instant and no port can be taken in between. Stopped by its process id.
class Lighttpd {
public:
    enum class Auth { basic, digestMD5, digestSHA256 };

    Lighttpd(const std::string& program, Auth auth, const std::vector<std::string>& jpegs) {
        std::string pattern = (fs::temp_directory_path() / "velmora-lighttpd-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        const fs::path root = folder_ / "www" / "-wvhttp-01-";
        fs::create_directories(root);
        fs::create_directories(folder_ / "pictures");
        writeFile(root / "info.cgi", "s.hardware=VB-H47\r\nc.1.pan.speed.min=5\r\nc.1.pan.speed.max=15000\r\n"
                                     "p.ptztime.min=500\r\np.ptztime.max=300000\r\n"
                                     "p.1.name.utf8=Stage left\r\np.1.content=enabled\r\n"
                                     "p.2.name.utf8=Unused\r\np.2.content=disabled\r\n"
                                     "p.3.name.utf8=Pulpit\r\np.3.content=enabled\r\n");
        writeFile(root / "control.cgi", "");
        for (std::size_t i = 0; i < jpegs.size(); ++i)
            writeFile(folder_ / "pictures" / ("picture-" + std::to_string(i) + ".jpg"), jpegs[i]);
        writeFile(root / "video.cgi", videoProgram(folder_ / "pictures"));
        writeFile(folder_ / "users", "admin:secret\n");

        const char* method = auth == Auth::basic ? "basic" : "digest";
        const char* algorithm = auth == Auth::digestSHA256 ? "SHA-256" : "MD5";
        std::ostringstream config;
        config << "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_cgi\", \"mod_accesslog\")\n"
               << "server.document-root = \"" << (folder_ / "www").string() << "\"\n"
               << "server.systemd-socket-activation = \"enable\"\n"
               << "server.errorlog = \"" << (folder_ / "error.log").string()
               << "\"\n"
               // Streamed answers go out as the program writes them, not when it has finished.
               << "server.stream-response-body = 2\n"
               << "accesslog.filename = \"" << (folder_ / "access.log").string() << "\"\n"
               << "accesslog.format = \"%s %r\"\n"
               << "mimetype.assign = (\".cgi\" => \"text/plain\")\n"
               << "cgi.assign = (\"/video.cgi\" => \"/usr/bin/python3\")\n"
               << "auth.backend = \"plain\"\n"
               << "auth.backend.plain.userfile = \"" << (folder_ / "users").string() << "\"\n"
               << "auth.require = (\"/\" => (\"method\" => \"" << method
               << "\", \"realm\" => \"Camera\", \"require\" => \"valid-user\", \"algorithm\" => \""
               << algorithm << "\"))\n";
        writeFile(folder_ / "lighttpd.conf", config.str());
        start(program);
    }

    ~Lighttpd() {
        stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

    // Stops the server (which writes out its access log) and counts the logged answers by
    // status and path.
    std::map<std::pair<int, std::string>, int> stopAndCountAnswers() {
        stop();
        std::map<std::pair<int, std::string>, int> counts;
        std::istringstream log(readFile(folder_ / "access.log"));
        std::string line;
        while (std::getline(log, line)) {
            std::istringstream fields(line);
            int status = 0;
            std::string method, target;
            fields >> status >> method >> target;
            ++counts[{status, target.substr(0, target.find('?'))}];
        }
        return counts;
    }

    std::string errorLog() const { return readFile(folder_ / "error.log"); }

    // The user's password from now on; the server reads its user file for every request.
    void changePassword(const std::string& password) {
        writeFile(folder_ / "users", "admin:" + password + "\n");
    }

private:
    void start(const std::string& program) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 64), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);

        // Everything the child needs is made before the fork: between fork and exec only
        // async-signal-safe calls are allowed in a process with threads.
        const std::string config = (folder_ / "lighttpd.conf").string();
        std::vector<std::string> environment = {"LISTEN_FDS=1", "PATH=/usr/bin:/bin"};
        std::string listenPID = "LISTEN_PID=" + std::string(20, '\0');
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(listenPID.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {program, "-D", "-f", config};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            char* digits = listenPID.data() + 11;
            char reversed[20];
            int n = 0;
            for (pid_t pid = ::getpid(); pid > 0; pid /= 10)
                reversed[n++] = static_cast<char>('0' + pid % 10);
            while (n > 0)
                *digits++ = reversed[--n];
            *digits = '\0';
            // The socket goes to descriptor 3, open across exec.
            if (listener == 3)
                ::fcntl(3, F_SETFD, 0);
            else if (::dup2(listener, 3) != 3)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(listener);
        ASSERT_GT(pid_, 0);
    }

    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    fs::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

XCClient::DetectorFactory noDetector() {
    return [] { return std::shared_ptr<PersonDetector>(); };
}

} // namespace

TEST(LighttpdCameraTest, ReadsAuthenticatesControlsAndStreamsThroughARealWebServer) {
    const auto program = findProgram("lighttpd");
    if (!program)
        GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it): the camera client is "
                        "not checked against a real web server";
    ASSERT_TRUE(findProgram("python3")) << "the video program of the web server needs /usr/bin/python3";
    const std::vector<std::string> jpegs = pictures();

    using Auth = Lighttpd::Auth;
    for (auto [auth, name] : {std::pair{Auth::basic, "Basic"},
                              {Auth::digestMD5, "Digest MD5"},
                              {Auth::digestSHA256, "Digest SHA-256"}}) {
        SCOPED_TRACE(name);
        Lighttpd server(*program, auth, jpegs);

        // Information and presets.
        auto client = XCClient::create(server.host(), "admin", "secret", 0, noDetector());
        const CameraInfo info = run([&] { return client->connect(); });
        EXPECT_EQ(info.model, "VB-H47");
        EXPECT_DOUBLE_EQ(info.minSpeed, 0.05);
        EXPECT_DOUBLE_EQ(info.maxSpeed, 150);
        EXPECT_EQ(info.presets, (std::map<int, std::string>{{1, "Stage left"}, {3, "Pulpit"}}));

        // Twelve control requests (and the stop that a fresh connection sends once).
        for (int i = 1; i <= 12; ++i)
            run([&, i] { return client->setHFOV(i); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (auto stats = client->stats(); stats["commandSent"] != 12 || stats["driveSent"] != 1;
             stats = client->stats()) {
            ASSERT_EQ(stats.count("commandFailed") + stats.count("driveFailed"), 0u) << server.errorLog();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the stop after the commands never went out";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        // The wrong password.
        auto wrong = XCClient::create(server.host(), "admin", "wrong", 0, noDetector());
        auto error = errorOf([&] { run([&] { return wrong->connect(); }); });
        EXPECT_EQ(messageOf(error), "The camera rejected the user name or password.");

        // The video, twice: the first stream meets the challenge, the second answers it unasked.
        HTTPClient video("admin", "secret", 5);
        for (int round = 0; round < 2; ++round) {
            auto outcome = collectStream(video, server.url(kVideoPath + "?v=1"), 10, jpegs.size() + 1);
            EXPECT_FALSE(outcome.error) << messageOf(outcome.error);
            EXPECT_TRUE(outcome.ended) << "the stream ends when the program has written everything";
            ASSERT_EQ(outcome.parts.size(), jpegs.size());
            for (std::size_t i = 0; i < jpegs.size(); ++i) {
                EXPECT_EQ(outcome.parts[i].contentType, "image/jpeg");
                EXPECT_TRUE(outcome.parts[i].body == jpegs[i]) << "picture " << i << " differs";
            }
        }

        const auto answers = server.stopAndCountAnswers();
        const std::map<std::pair<int, std::string>, int> expected = {
            {{401, kInfoPath}, 3},  // the first challenge, and the wrong password twice
            {{200, kInfoPath}, 1},  //
            {{200, kControl}, 13},  // one exchange each
            {{401, kVideoPath}, 1}, //
            {{200, kVideoPath}, 2},
        };
        EXPECT_EQ(answers, expected);
    }
}

// After the camera's password has changed, a camera that is driven all the time sees one failed
// login, not two for every drive request: the refused credentials are not offered again until the
// next connection attempt, and every drive fails at once with the refusal.
TEST(LighttpdCameraTest, AChangedPasswordCostsOneFailedLogin) {
    const auto program = findProgram("lighttpd");
    if (!program)
        GTEST_SKIP() << "lighttpd is not installed (scripts/setup installs it)";
    using Auth = Lighttpd::Auth;
    for (auto [auth, name] : {std::pair{Auth::basic, "Basic"}, {Auth::digestMD5, "Digest MD5"}}) {
        SCOPED_TRACE(name);
        Lighttpd server(*program, auth, {});
        auto client = XCClient::create(server.host(), "admin", "secret", 0, noDetector());
        std::mutex mutex;
        std::vector<std::string> messages;
        client->setErrorHandler([&](const std::string& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        });
        run([&] { return client->connect(); });
        auto driveFor = [&](std::chrono::milliseconds period) {
            const auto end = std::chrono::steady_clock::now() + period;
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                client->drive(i % 2 ? 5 : -5, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        };
        driveFor(std::chrono::milliseconds(500));
        ASSERT_GT(client->stats()["driveSent"], 0) << server.errorLog();
        ASSERT_EQ(client->stats().count("driveFailed"), 0u) << server.errorLog();

        server.changePassword("changed");
        driveFor(std::chrono::seconds(3));
        client->drive(0, 0);
        run([&] { return client->shutdown(); });
        const double failed = client->stats()["driveFailed"];

        const auto answers = server.stopAndCountAnswers();
        const auto refused = answers.find({401, kControl});
        const int failedLogins = refused == answers.end() ? 0 : refused->second;
        std::printf("%s: %d refused control requests over 3 s of driving (%g drives failed)\n", name,
                    failedLogins, failed);
        EXPECT_EQ(failedLogins, 1);
        EXPECT_GE(failed, 2) << "the drives still fail, and are told";
        std::lock_guard lock(mutex);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "The camera rejected the user name or password.");
    }
}
