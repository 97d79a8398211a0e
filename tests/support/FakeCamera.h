#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::test {

// A network camera on 127.0.0.1 (a free port) speaking the camera's HTTP protocol, for tests of
// the HTTP layer, the camera-protocol client and end-to-end runs. It runs its own thread. It is
// written apart from the client code (its own request reader, its own authentication check) so
// that it checks the client instead of mirroring it.
//
//   /-wvhttp-01-/info.cgi            camera information as key=value lines (generated from the
//                                    state below, or a fixed text set with setInfoAnswer)
//   /-wvhttp-01-/info.cgi?type=stream  multipart status stream: the full key set first, then only
//                                    the keys that changed (or "p.status" alone when none did)
//   /-wvhttp-01-/control.cgi         records the items in order and moves the simulated head
//   /-wvhttp-01-/video.cgi           multipart JPEG at a set rate, pictures given by the test
//
// Every request is recorded (see requests()); faults are queued per endpoint (addFault).
class FakeCamera {
public:
    enum class Auth { none, basic, digestMD5, digestMD5NoQop, digestSHA256, basicAndDigest };
    enum class Endpoint { info, statusStream, control, video, other };

    struct Options {
        Auth auth = Auth::none;
        std::string username = "admin";
        std::string password = "secret";
        std::string realm = "Fake Camera";
        // TLS: serve https with this certificate chain and key (PEM files), see FakeCertificates.
        std::string certificateChainFile{};
        std::string privateKeyFile{};
    };

    // How a streamed answer is framed.
    struct StreamFormat {
        std::string boundary = "fakeboundary";
        bool quotedBoundary = false; // boundary="..." in the Content-Type
        bool contentLength = true;   // each part carries Content-Length
        bool chunked = false;        // Transfer-Encoding: chunked, one chunk per part
    };

    // A fault applied to the next `times` requests of an endpoint (0: to every later request).
    struct Fault {
        enum class Action {
            none,
            reset,               // close the connection at once, without an answer (RST)
            silence,             // read the request and never answer
            closeBeforeHeadEnds, // send part of the response head, then close
            oversizedHead,       // send 70000 header bytes without a blank line, then stay open
            closeAfterParts,     // streams: close after `parts` parts
            silenceAfterParts,   // streams: stop sending after `parts` parts, stay open
            garbageChunkSize,    // chunked streams: after `parts` parts send `chunkSize` as a size line
            endlessBytes,        // streams: after `parts` parts, `bytesPerSecond` of bytes with no delimiter
            trickle,             // streams: after `parts` parts, one byte every `byteInterval`
        };
        Action action = Action::none;
        int status = 0;                         // answer with this status instead of 200
        std::optional<std::string> livescope{}; // a Livescope-Status header on the answer
        std::string contentType{};              // replaces the answer's Content-Type
        std::string location{};                 // with a 3xx status: the Location header
        std::chrono::milliseconds delay{0};     // before answering
        bool chunked = false;                   // one-shot answers: send the body in small chunks
        int parts = 0;
        std::string chunkSize = "zz";
        int times = 1;
        std::size_t bytesPerSecond = 2u << 20;        // endlessBytes
        std::chrono::milliseconds byteInterval{4000}; // trickle
    };

    struct Request {
        Endpoint endpoint = Endpoint::other;
        std::string target;                                     // as in the request line
        std::string path;                                       // without the query
        std::vector<std::pair<std::string, std::string>> items; // decoded query items, in order
        std::vector<std::pair<std::string, std::string>> headers;
        std::string authScheme;  // "Basic", "Digest" or empty
        bool authorized = false; // credentials checked (always true when no auth is required)

        std::optional<std::string> header(const std::string& name) const; // any letter case
        std::optional<std::string> item(const std::string& name) const;
    };

    // The simulated head, in degrees and degrees per second.
    struct Head {
        double pan = 0, tilt = 0, zoom = 60;
        double panSpeed = 0, tiltSpeed = 0;
        bool presetMoving = false;
    };

    struct Preset {
        std::string name;
        double pan = 0, tilt = 0;
        bool enabled = true;
    };

    FakeCamera();
    explicit FakeCamera(Options options);
    ~FakeCamera();
    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    std::uint16_t port() const { return port_; }
    std::string host() const; // "127.0.0.1:port"
    // "http(s)://127.0.0.1:port" + path
    std::string url(const std::string& path = "") const;

    // Camera information (the generated info.cgi answer).
    void setHardware(std::string model);
    void setSpeedRange(int minHundredths, int maxHundredths); // c.1.pan.speed.min / max
    void setPresetTimeRange(int minMs, int maxMs);            // p.ptztime.min / max
    void setPreset(int number, Preset preset);
    void setInfoAnswer(std::optional<std::string> text); // a fixed info.cgi body instead
    void setHead(double pan, double tilt, double zoom);
    Head head() const;

    void setStatusInterval(std::chrono::milliseconds interval);
    void setStatusFormat(StreamFormat format);
    // From the next status part on, each part also carries `count` keys never sent before
    // ("flood.N=N", N counting up from 1000000): a peer that fills its client's memory.
    void setStatusFlood(int count);
    // Pictures sent in turn (repeating), `fps` per second.
    void setVideo(std::vector<std::string> jpegs, double fps);
    void setVideoFormat(StreamFormat format);
    void setVideoPartType(std::optional<std::string> contentType); // nullopt: parts without type

    // The camera's password from now on (a camera whose password was changed).
    void setPassword(std::string password);
    // Every Digest nonce handed out so far expires: an answer using one is refused with a new
    // challenge that says stale=true. (Nonce counts are checked always: a count used twice with
    // one nonce is refused as a replay.)
    void expireNonces();
    // Requests to the endpoint that were refused with a 401.
    int challenges(Endpoint endpoint) const;

    void addFault(Endpoint endpoint, Fault fault);
    void clearFaults();

    std::vector<Request> requests() const;
    std::vector<Request> requests(Endpoint endpoint) const;
    // The items of every control.cgi request, in order.
    std::vector<std::vector<std::pair<std::string, std::string>>> controlItems() const;
    // Connections accepted and not yet closed.
    int openConnections() const;

    // Waits until `condition` holds (checked after every event of the camera) or the time is up.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // A camera whose head keeps within set limits and whose picture follows it (a virtual PTZ
    // camera over recorded footage). With limits set, pan and tilt stop at them, and every drive
    // speed is held within the speed range the information answer advertises.
    struct HeadLimits {
        double panMin = -170, panMax = 170, tiltMin = -90, tiltMax = 90;
    };
    void setHeadLimits(std::optional<HeadLimits> limits);
    // Renders each video part from the head at the moment it is sent; `time` is monotonic-clock
    // seconds. Replaces the pictures of setVideo; an empty answer sends an empty part.
    using VideoSource = std::function<std::string(const Head& head, double time)>;
    void setVideoSource(VideoSource source, double fps);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

} // namespace velmora::test
