#include "support/FakeCamera.h"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <future>
#include <set>
#include <sstream>

namespace velmora::test {

namespace {

using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// can hold.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Trims spaces and tabs at both ends but no line breaks; a blank string gives an empty one.
std::string strip(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Decodes %XX and keeps everything else, including '+' and a '%' without two hex digits after it.
// So "a%3Ab" gives "a:b", while "a%3" stays as it is.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            // Steps over the two digits; the loop's own increment steps over the '%'.
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Writes the digest as lower-case hex, two digits a byte: 32 characters for MD5, 64 for SHA-256.
// The digest login hashes and compares this text, so the case of the digits matters.
std::string hashHex(const EVP_MD* md, const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), out, &n, md, nullptr);
    std::ostringstream hex;
    for (unsigned i = 0; i < n; ++i) {
        const char* digits = "0123456789abcdef";
        hex << digits[out[i] >> 4] << digits[out[i] & 15];
    }
    return hex.str();
}

// The output buffer is as long as the input, which is ample, since four characters decode to three
// bytes. For "YTo=" the decoder reports 3 bytes, and the one '=' takes the last off again, leaving
// "a:".
std::string base64Decode(const std::string& text) {
    std::string out(text.size(), '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // Text that isn't base64 becomes an empty string, which can't match a login because the
    // expected text has at least its colon.
    if (n < 0)
        return {};
    out.resize(static_cast<std::size_t>(n));
    // EVP_DecodeBlock counts padding as zero bytes.
    for (std::size_t pad = text.size(); pad > 0 && text[pad - 1] == '='; --pad)
        out.pop_back();
    return out;
}

// Reads key="value" or key=value pairs of an Authorization header (after the scheme word).
std::map<std::string, std::string> authFields(const std::string& text) {
    // Keys are lowered and values kept as written; a key given twice keeps its last value. For
    // username="admin", nc=00000001 the result has two entries, both without quotes.
    std::map<std::string, std::string> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            ++i;
        // Text with no further '=' ends the reading, and the fields found so far are kept.
        auto eq = text.find('=', i);
        if (eq == std::string::npos)
            break;
        std::string key = lower(strip(text.substr(i, eq - i)));
        i = eq + 1;
        std::string value;
        // A quoted value ends at its closing quote, not at a comma, since a uri may hold commas. A
        // quote that isn't closed drops all fields, and the login then fails for lack of a known
        // nonce.
        if (i < text.size() && text[i] == '"') {
            auto close = text.find('"', i + 1);
            if (close == std::string::npos)
                return {};
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            auto comma = text.find(',', i);
            value = strip(text.substr(i, comma == std::string::npos ? std::string::npos : comma - i));
            i = comma == std::string::npos ? text.size() : comma;
        }
        fields[key] = value;
    }
    return fields;
}

// Angles and zoom go out as whole hundredths, rounded to the nearest: -1.5 becomes "-150".
std::string hundredths(double degrees) {
    return std::to_string(static_cast<long long>(std::llround(degrees * 100)));
}

// One accepted connection, plain or TLS.
class Connection {
public:
    // Takes over the socket. One of the two pointers is set and the other stays null, and the
    // other methods choose their path by that.
    Connection(tcp::socket socket, asio::ssl::context* tls) {
        if (tls)
            tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(socket), *tls);
        else
            plain_ = std::make_unique<tcp::socket>(std::move(socket));
    }
    tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }
    // Must finish before the first read or write on a TLS connection; on a plain one it returns at
    // once.
    awaitable<void> handshake() {
        if (tls_)
            co_await tls_->async_handshake(asio::ssl::stream_base::server, use_awaitable);
    }
    // Sends all of the data or throws. The coroutine holds a reference, so the caller's string has
    // to live until the co_await is done.
    awaitable<void> write(const std::string& data) {
        if (tls_)
            co_await asio::async_write(*tls_, asio::buffer(data), use_awaitable);
        else
            co_await asio::async_write(*plain_, asio::buffer(data), use_awaitable);
    }
    // Returns as soon as some bytes are there, possibly fewer than asked for, and throws when the
    // client has closed its side.
    awaitable<std::size_t> read(char* data, std::size_t size) {
        if (tls_)
            co_return co_await tls_->async_read_some(asio::buffer(data, size), use_awaitable);
        co_return co_await plain_->async_read_some(asio::buffer(data, size), use_awaitable);
    }
    // With a linger time of zero, closing drops unsent data and sends a TCP reset, so the client
    // sees a broken connection and not an orderly end.
    void reset() {
        std::error_code ec;
        socket().set_option(asio::socket_base::linger(true, 0), ec);
        socket().close(ec);
    }
    // Errors go into ec and are ignored, so closing twice does no harm: serve closes again after a
    // reset or a shutdown. TLS gets no closing message of its own, as the TCP socket is shut
    // directly.
    void close() {
        std::error_code ec;
        socket().shutdown(tcp::socket::shutdown_both, ec);
        socket().close(ec);
    }

private:
    std::unique_ptr<tcp::socket> plain_;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_;
};

} // namespace

// The coroutines of the server refer to it by plain pointer: they all run on its own thread and are
// destroyed with its io_context, so none outlives it (and none keeps it alive).
struct FakeCamera::Impl {
    // The login kind, realm and certificate are set before the thread starts and stay as they are,
    // so the server reads them without the lock. The password may change and is copied under it.
    Options options;
    asio::io_context context;
    // Declared after the context it is built on, so it is also destroyed before it.
    tcp::acceptor acceptor{context};
    std::unique_ptr<asio::ssl::context> tls;
    std::thread thread;
    std::future<void> done; // ready when the thread's run() has returned

    // Guards what both the server and the tests touch. It is released before each co_await, so a
    // waiting coroutine doesn't block a test.
    mutable std::mutex mutex;
    // Signalled when a request is logged and when a connection opens or ends; waitFor sleeps on
    // it.
    mutable std::condition_variable changed;
    std::vector<Request> log;
    // One queue for each endpoint, used from the front, so faults come in the order they were
    // added.
    std::map<Endpoint, std::deque<Fault>> faults;
    // Counts a connection from the moment its coroutine starts, before any TLS handshake.
    int open = 0;
    // Every nonce handed out, with the nonce counts already answered with it: a count used twice
    // is a replay and is refused, as a careful camera would. Expired nonces get a stale answer.
    std::map<std::string, std::set<std::string>> nonces;
    std::set<std::string> expiredNonces;

    // Touched only on the server's thread: what the shutdown closes and cancels.
    bool stopping = false;
    // Weak references, so these lists don't keep a finished connection or timer alive. Dead
    // entries are cleared when the next one is added.
    std::vector<std::weak_ptr<Connection>> connections;
    std::vector<std::weak_ptr<asio::steady_timer>> timers;

    // Timers made here are known to shutdown, which can then wake their waits. One made elsewhere
    // could hold up the stop until it ran out.
    std::shared_ptr<asio::steady_timer> makeTimer(asio::any_io_executor executor) {
        auto timer = std::make_shared<asio::steady_timer>(std::move(executor));
        std::erase_if(timers, [](const auto& t) { return t.expired(); });
        timers.push_back(timer);
        return timer;
    }

    // Ends every connection and wait, so that all coroutines finish and the thread's run() returns.
    void shutdown() {
        // The waits ignore a cancelled timer's error, so this flag is how a woken coroutine tells
        // a stop from time that has run out.
        stopping = true;
        std::error_code ignored;
        // Fails the pending accept, which ends the accept loop.
        acceptor.close(ignored);
        for (auto& weak : connections) {
            if (auto connection = weak.lock())
                connection->close();
        }
        for (auto& weak : timers) {
            if (auto timer = weak.lock())
                timer->cancel();
        }
    }

    std::string hardware = "Fake PTZ";
    // Hundredths of a degree a second, so 5 to 15000 means 0.05 to 150 degrees a second.
    int speedMin = 5, speedMax = 15000;
    int ptzTimeMin = 500, ptzTimeMax = 30000;
    std::map<int, Preset> presets;
    std::optional<std::string> infoAnswer;
    // Holds for the moment in stateTime and not for now; advance brings both up to date before
    // they are used.
    Head state;
    Clock::time_point stateTime = Clock::now();
    // A running preset move: from, to, start and end.
    struct Move {
        double fromPan, fromTilt, toPan, toTilt;
        Clock::time_point start, end;
    };
    // While this is set the head follows the move and the speeds are left out of account.
    std::optional<Move> move;
    // Speed and direction come as separate items. A speed is just remembered here and takes effect
    // with the next direction given for its axis.
    double panMagnitude = 0, tiltMagnitude = 0;

    std::chrono::milliseconds statusInterval{33};
    StreamFormat statusFormat;
    int statusFlood = 0;
    // Goes on counting across parts and connections, so no flood repeats a key.
    std::uint64_t floodKey = 1000000; // the next key a flood sends
    std::vector<std::string> jpegs;
    double fps = 30;
    StreamFormat videoFormat;
    // Without a value, the parts of a video stream carry no Content-Type line.
    std::optional<std::string> videoPartType = "image/jpeg";

    void notify() { changed.notify_all(); }

    // A head with limits: a real head turns no faster or slower than it says it can.
    std::optional<HeadLimits> limits;
    VideoSource videoSource;
    // With limits set, a speed is held to the advertised range: at the default range 0.01 becomes
    // 0.05 and 200 becomes 150. Without them it passes unchanged.
    double advertisedSpeed(double speed) const {
        if (!limits)
            return speed;
        return std::clamp(speed, speedMin / 100.0, speedMax / 100.0);
    }
    // Copies the source and the head under the lock and calls the source after letting go. A slow
    // source then doesn't hold up the tests, and one that asks the camera for something can't
    // deadlock. No source gives an empty picture.
    std::string renderedPicture() {
        VideoSource source;
        Head head;
        {
            std::lock_guard lock(mutex);
            advance(Clock::now());
            source = videoSource;
            head = state;
        }
        const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        return source ? source(head, now) : std::string();
    }

    // Moves the head to `now`; called with the mutex held.
    void advance(Clock::time_point now) {
        // Every change of speed or position has to come after this call, so that the time gone by
        // counts at the old speed. At 10 degrees a second, half a second adds 5 degrees.
        const double dt = std::chrono::duration<double>(now - stateTime).count();
        stateTime = now;
        if (move) {
            // Lands on the exact target when the time is up, however late the head is looked at.
            if (now >= move->end) {
                state.pan = move->toPan;
                state.tilt = move->toTilt;
                state.presetMoving = false;
                move.reset();
            } else {
                // The share of the move's time that has passed. From 0 to 40 degrees in 2 seconds,
                // a look after 0.5 seconds gives 0.25 and so 10 degrees.
                double f = std::chrono::duration<double>(now - move->start).count() /
                           std::max(1e-9, std::chrono::duration<double>(move->end - move->start).count());
                state.pan = move->fromPan + (move->toPan - move->fromPan) * f;
                state.tilt = move->fromTilt + (move->toTilt - move->fromTilt) * f;
                state.presetMoving = true;
            }
            return;
        }
        // Without limits of its own the head is held to the default ones of HeadLimits. A head at
        // the edge keeps its speed but goes no further.
        const HeadLimits range = limits.value_or(HeadLimits{});
        state.pan = std::clamp(state.pan + state.panSpeed * dt, range.panMin, range.panMax);
        state.tilt = std::clamp(state.tilt + state.tiltSpeed * dt, range.tiltMin, range.tiltMax);
    }

    // Hands out a copy of the front fault and counts its uses. One with times 2 is returned twice
    // and then removed; one with times 0 or less stays in front until clearFaults, and faults
    // behind it don't get a turn.
    std::optional<Fault> takeFault(Endpoint endpoint) {
        std::lock_guard lock(mutex);
        auto& queue = faults[endpoint];
        if (queue.empty())
            return std::nullopt;
        Fault fault = queue.front();
        if (fault.times == 1)
            queue.pop_front();
        else if (fault.times > 1)
            --queue.front().times;
        return fault;
    }

    std::string infoText() {
        std::lock_guard lock(mutex);
        // A text set by the test replaces the whole answer, presets and position included.
        if (infoAnswer)
            return *infoAnswer;
        // Brings the head up to date first, so the position in the answer is that of this moment.
        advance(Clock::now());
        std::string text = "s.hardware=" + hardware + "\r\n";
        text += "c.1.pan.speed.min=" + std::to_string(speedMin) +
                "\r\nc.1.pan.speed.max=" + std::to_string(speedMax) + "\r\n";
        text += "p.ptztime.min=" + std::to_string(ptzTimeMin) +
                "\r\np.ptztime.max=" + std::to_string(ptzTimeMax) + "\r\n";
        text += "c.1.pan=" + hundredths(state.pan) + "\r\nc.1.tilt=" + hundredths(state.tilt) +
                "\r\nc.1.zoom=" + hundredths(state.zoom) + "\r\n";
        // The map is sorted, so presets are listed by rising number.
        for (const auto& [n, preset] : presets) {
            text += "p." + std::to_string(n) + ".name.utf8=" + preset.name + "\r\n";
            text +=
                "p." + std::to_string(n) + ".content=" + (preset.enabled ? "enabled" : "disabled") + "\r\n";
        }
        return text;
    }

    // The keys a status flood adds to the next part, each one new.
    std::string floodKeys() {
        std::lock_guard lock(mutex);
        std::string keys;
        // With a flood of 3, the first part gets flood.1000000 to flood.1000002 and the next one
        // starts at flood.1000003.
        for (int i = 0; i < statusFlood; ++i, ++floodKey) {
            const std::string n = std::to_string(floodKey);
            keys += "flood." + n + "=" + n + "\r\n";
        }
        return keys;
    }

    // p.status is "1" just for a preset move; a head driven by speed reports "0".
    std::map<std::string, std::string> statusValues() {
        std::lock_guard lock(mutex);
        advance(Clock::now());
        return {{"c.1.pan", hundredths(state.pan)},
                {"c.1.tilt", hundredths(state.tilt)},
                {"c.1.zoom", hundredths(state.zoom)},
                {"p.status", state.presetMoving ? "1" : "0"}};
    }

    // Applies the items in the order they came, so a speed has to stand before its direction to
    // count for it. A preset is collected and started after the loop, so its time may come before
    // or after it.
    void control(const std::vector<std::pair<std::string, std::string>>& items) {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        // Settles the time up to now at the old speeds before anything changes.
        advance(now);
        std::optional<int> preset;
        std::optional<double> ptzTime;
        // Text that doesn't begin with a number leaves the 0 in place, so a bad value acts as
        // zero.
        auto number = [](const std::string& v) {
            double d = 0;
            std::from_chars(v.data(), v.data() + v.size(), d);
            return d;
        };
        for (const auto& [name, value] : items) {
            if (name == "c.1.pan.speed.dir") {
                // A value of 1500 is 15 degrees a second. The head doesn't turn faster yet; that
                // waits for the direction.
                panMagnitude = advertisedSpeed(number(value) / 100);
            } else if (name == "c.1.tilt.speed.dir") {
                tiltMagnitude = advertisedSpeed(number(value) / 100);
            } else if (name == "c.1.pan") {
                // Words other than left and right stop the axis. Any pan command also ends a
                // preset move, on both axes, leaving the head where the move had taken it.
                state.panSpeed = value == "right" ? panMagnitude : value == "left" ? -panMagnitude : 0;
                move.reset();
                state.presetMoving = false;
            } else if (name == "c.1.tilt") {
                state.tiltSpeed = value == "up" ? tiltMagnitude : value == "down" ? -tiltMagnitude : 0;
                move.reset();
                state.presetMoving = false;
            } else if (name == "c.1.zoom") {
                // Zoom jumps to its new value at once; it has no speed and isn't part of a move.
                state.zoom = number(value) / 100;
            } else if (name == "p") {
                preset = static_cast<int>(number(value));
            } else if (name == "p.ptztime") {
                ptzTime = number(value) / 1000;
            } else if (name == "p.action" && value == "stop") {
                // Ends a running move where it is; other actions are ignored. A preset named in
                // the same request still starts, since it is handled after the loop.
                move.reset();
                state.presetMoving = false;
            }
        }
        if (preset) {
            auto it = presets.find(*preset);
            // An unknown preset becomes a move to where the head already is, so the status still
            // reports a move for its full time.
            const double toPan = it != presets.end() ? it->second.pan : state.pan;
            const double toTilt = it != presets.end() ? it->second.tilt : state.tilt;
            // Without p.ptztime a move takes 2 seconds; 1500 gives 1.5 seconds.
            const auto duration = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(ptzTime.value_or(2.0)));
            move = Move{state.pan, state.tilt, toPan, toTilt, now, now + duration};
            // A preset ends any driving, so the head stays on its target when the move is over.
            state.panSpeed = state.tiltSpeed = 0;
            state.presetMoving = true;
        }
    }

    // Makes a nonce of 16 random bytes, written as 32 hex digits, and builds the challenge for the
    // login kind in use. The stale mark tells a client that its password may be right and that a
    // new nonce is all it needs.
    std::string challengeHeaders(bool stale) {
        std::string nonce(32, '0');
        unsigned char raw[16];
        RAND_bytes(raw, sizeof raw);
        const char* digits = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            nonce[2 * i] = digits[raw[i] >> 4];
            nonce[2 * i + 1] = digits[raw[i] & 15];
        }
        std::string realm;
        {
            std::lock_guard lock(mutex);
            // The bare index is what enters the nonce, with no counts used yet. Without it
            // checkAuth would refuse every answer to this challenge.
            nonces[nonce];
            realm = "realm=\"" + options.realm + "\"";
        }
        const std::string basic = "WWW-Authenticate: Basic " + realm + "\r\n";
        const std::string digest =
            "WWW-Authenticate: Digest " + realm + ", nonce=\"" + nonce + "\"" + (stale ? ", stale=true" : "");
        switch (options.auth) {
        case Auth::none:
            return "";
        case Auth::basic:
            return basic;
        case Auth::digestMD5:
            // The client has to send the opaque text back; checkAuth compares it for this kind.
            return digest + ", qop=\"auth\", algorithm=MD5, opaque=\"fake-opaque\"\r\n";
        case Auth::digestMD5NoQop:
            // Offers no qop, so the client must use the older answer without counts and cnonce.
            return digest + "\r\n";
        case Auth::digestSHA256:
            // Two qops are on offer, but checkAuth accepts just auth, so the client has to pick
            // from the list.
            return digest + ", qop=\"auth,auth-int\", algorithm=SHA-256\r\n";
        case Auth::basicAndDigest:
            // Two separate header lines with Basic first, so a client that takes the first one it
            // meets is told apart by its scheme. No algorithm is named, which in Digest means MD5.
            return basic + digest + ", qop=\"auth\"\r\n";
        }
        return "";
    }

    // Checks the Authorization header against the options; sets the request's scheme. `stale`:
    // the answer used a nonce that has expired.
    bool checkAuth(Request& request, bool& stale) {
        // A request without the header passes only where no login is asked for.
        auto header = request.header("authorization");
        if (!header)
            return options.auth == Auth::none;
        auto space = header->find(' ');
        const std::string scheme = header->substr(0, space);
        const std::string rest = space == std::string::npos ? "" : header->substr(space + 1);
        request.authScheme = scheme;
        // Without a login the scheme is still noted in the request but nothing is compared.
        if (options.auth == Auth::none)
            return true;
        std::string username, password;
        {
            std::lock_guard lock(mutex);
            // Copied under the lock, since a test may change the password while requests come in.
            username = options.username;
            password = options.password;
        }
        const bool basicOK = options.auth == Auth::basic || options.auth == Auth::basicAndDigest;
        // The kind without a login has returned already, so all that is left except Basic alone
        // takes Digest.
        const bool digestOK = options.auth != Auth::basic;
        if (scheme == "Basic" && basicOK)
            return base64Decode(rest) == username + ":" + password;
        if (scheme != "Digest" || !digestOK)
            return false;
        // Looking up a missing field gives an empty string, so the comparisons below fail without
        // a separate check for presence.
        auto f = authFields(rest);
        {
            std::lock_guard lock(mutex);
            // Just a nonce that was handed out and then expired counts as stale. An unknown one
            // gets an ordinary refusal.
            if (expiredNonces.count(f["nonce"])) {
                stale = true;
                return false;
            }
            if (!nonces.count(f["nonce"]))
                return false;
        }
        const bool sha = options.auth == Auth::digestSHA256;
        // The uri must equal the request target to the letter, with its query.
        if (f["username"] != username || f["realm"] != options.realm || f["uri"] != request.target)
            return false;
        // An algorithm the challenge didn't name must not be named in the answer either, so the
        // other two digest kinds expect it to be absent.
        const std::string expectedAlgorithm = sha ? "SHA-256" : options.auth == Auth::digestMD5 ? "MD5" : "";
        if (f["algorithm"] != expectedAlgorithm)
            return false;
        if (options.auth == Auth::digestMD5 && f["opaque"] != "fake-opaque")
            return false;
        const EVP_MD* md = sha ? EVP_sha256() : EVP_md5();
        const std::string ha1 = hashHex(md, username + ":" + options.realm + ":" + password);
        // The second hash covers the method, taken as GET, and the full target, which ties the
        // answer to this one request.
        const std::string ha2 = hashHex(md, "GET:" + request.target);
        const bool offeredQop = options.auth != Auth::digestMD5NoQop;
        std::string expected;
        if (offeredQop) {
            // The count needs eight hex digits in lower case, starting from 1: "0000000a" passes,
            // "0000000A", "a" and "00000000" don't.
            const bool ncWritten =
                f["nc"].size() == 8 && std::all_of(f["nc"].begin(), f["nc"].end(), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) &&
                           !std::isupper(static_cast<unsigned char>(c));
                });
            if (f["qop"] != "auth" || !ncWritten || f["nc"] == "00000000" || f["cnonce"].empty())
                return false;
            expected =
                hashHex(md, ha1 + ":" + f["nonce"] + ":" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2);
        } else {
            // A qop that was not on offer makes the answer wrong, even if its hash would fit.
            if (f.count("qop"))
                return false;
            expected = hashHex(md, ha1 + ":" + f["nonce"] + ":" + ha2);
        }
        if (f["response"] != expected)
            return false;
        if (offeredQop) {
            std::lock_guard lock(mutex);
            // Recorded after all else has matched, so a wrong answer doesn't use up its count.
            // Counts are kept for each nonce, so 00000001 is free again with a new one.
            if (!nonces[f["nonce"]].insert(f["nc"]).second)
                return false; // a nonce count used before: a replayed answer
        }
        return true;
    }

    // Wakes waitFor, so a test waiting for this request looks at once.
    void record(const Request& request) {
        std::lock_guard lock(mutex);
        log.push_back(request);
        notify();
    }

    awaitable<void> accept() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::experimental::as_tuple(use_awaitable));
            // Errors come back as a value here. Any of them ends the loop, including the one from
            // closing the acceptor at shutdown.
            if (ec)
                co_return;
            if (stopping)
                co_return;
            // The pointer is null without a certificate, which makes the connection a plain one.
            auto connection = std::make_shared<Connection>(std::move(socket), tls.get());
            std::erase_if(connections, [](const auto& c) { return c.expired(); });
            connections.push_back(connection);
            // The coroutine takes over the last strong reference, so the connection is freed once
            // its coroutines end. The loop goes straight back to accepting, which lets a stream
            // and control requests run side by side.
            auto served = serve(this, std::move(connection));
            asio::co_spawn(context, std::move(served), asio::detached);
        }
    }

    // Frames each connection: counts it in, handles its request and counts it out whatever
    // happened. The first lock has its own block so that it is gone before the co_await.
    static awaitable<void> serve(Impl* self, std::shared_ptr<Connection> connection) {
        {
            std::lock_guard lock(self->mutex);
            ++self->open;
            self->notify();
        }
        try {
            co_await self->handle(connection);
        } catch (const std::exception&) {
            // The client went away: nothing to answer.
        }
        // Closed before the count goes down, so a test that sees the count fall knows the socket
        // is shut.
        connection->close();
        std::lock_guard lock(self->mutex);
        --self->open;
        self->notify();
    }

    // Waits for the time given, or less when the server stops. It then throws, so that handle
    // unwinds and doesn't go on to answer.
    awaitable<void> pause(Clock::duration duration) {
        auto executor = co_await asio::this_coro::executor;
        auto timer = makeTimer(executor);
        timer->expires_after(duration);
        std::error_code ec;
        co_await timer->async_wait(asio::redirect_error(use_awaitable, ec));
        if (stopping)
            throw std::system_error(asio::error::operation_aborted);
    }

    // Waits until the client closes its side (or the server stops).
    static awaitable<void> holdOpen(std::shared_ptr<Connection> connection) {
        // What the client sends is thrown away. The loop has no end of its own; the read throws
        // when either side closes, and the callers rely on that.
        char sink[512];
        for (;;)
            co_await connection->read(sink, sizeof sink);
    }

    // Serves one request and returns, after which serve closes the connection; that is why every
    // answer says Connection: close.
    awaitable<void> handle(std::shared_ptr<Connection> connection) {
        co_await connection->handshake();
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            // A head that grows past 64 KB without its blank line is dropped without an answer.
            if (head.size() > 65536)
                co_return;
            std::size_t n = co_await connection->read(buffer, sizeof buffer);
            head.append(buffer, n);
        }
        // Cuts off the blank line and anything after it; a request body isn't read.
        head.resize(head.find("\r\n\r\n"));
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        // getline splits at the line feed, so the carriage return has to be taken off by hand.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        Request request;
        {
            std::istringstream words(line);
            std::string method, version;
            // The method and the version are read to get past them and aren't kept.
            words >> method >> request.target >> version;
        }
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto colon = line.find(':');
            if (colon != std::string::npos)
                request.headers.emplace_back(line.substr(0, colon), strip(line.substr(colon + 1)));
        }
        auto q = request.target.find('?');
        request.path = request.target.substr(0, q);
        if (q != std::string::npos) {
            std::istringstream query(request.target.substr(q + 1));
            std::string pair;
            // Splits first and decodes afterwards, so an encoded '&' or '=' stays part of its
            // value. An item without '=' gets an empty value.
            while (std::getline(query, pair, '&')) {
                auto eq = pair.find('=');
                request.items.emplace_back(percentDecode(pair.substr(0, eq)),
                                           eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1)));
            }
        }
        if (request.path == "/-wvhttp-01-/info.cgi")
            request.endpoint = request.item("type") == "stream" ? Endpoint::statusStream : Endpoint::info;
        else if (request.path == "/-wvhttp-01-/control.cgi")
            request.endpoint = Endpoint::control;
        else if (request.path == "/-wvhttp-01-/video.cgi")
            request.endpoint = Endpoint::video;
        bool stale = false;
        request.authorized = checkAuth(request, stale);
        // A refused request takes no fault from the queue. The first round of a digest login
        // therefore doesn't use up a fault meant for the request that follows it.
        const Fault fault = request.authorized ? takeFault(request.endpoint).value_or(Fault{}) : Fault{};
        // A control request moves the head before it is logged, so a test that saw the request
        // also sees its effect; a refused one (fault status or action) moves nothing.
        if (request.authorized && request.endpoint == Endpoint::control &&
            fault.action == Fault::Action::none && (fault.status == 0 || fault.status == 200) &&
            !(fault.livescope && *fault.livescope != "0"))
            control(request.items);
        // Logged before any answer or delay, so a client that has its answer finds the request in
        // the log, and a test can see one that is still waiting.
        record(request);

        if (!request.authorized) {
            co_await connection->write(
                "HTTP/1.1 401 Unauthorized\r\n" + challengeHeaders(stale) +
                "Content-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
                "Unauthorized");
            co_return;
        }
        // Comes before the action too, so a reset or a silence can also be put off.
        if (fault.delay.count() > 0)
            co_await pause(fault.delay);
        using A = Fault::Action;
        switch (fault.action) {
        case A::reset:
            connection->reset();
            co_return;
        case A::silence:
            // The client gets nothing, not even a status line, until it gives up.
            co_await holdOpen(connection);
            co_return;
        case A::closeBeforeHeadEnds:
            // Stops in the middle of a header line; the close that follows leaves the head
            // unfinished.
            co_await connection->write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-");
            co_return;
        case A::oversizedHead:
            // Sends 70000 filler bytes and no blank line, then keeps the connection open, so the
            // client has to give up because of the size and not because of a close.
            co_await connection->write("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(70000, 'f') + "\r\n");
            co_await holdOpen(connection);
            co_return;
        // The remaining actions belong inside a stream and take effect in stream; on a single
        // answer they change nothing here.
        default:
            break;
        }
        const bool streaming =
            request.endpoint == Endpoint::statusStream || request.endpoint == Endpoint::video;
        // A status of 0 means none was set, and 200 goes on to the normal answer, where the
        // livescope header can still report an error.
        if (fault.status != 0 && fault.status != 200) {
            std::string answer = "HTTP/1.1 " + std::to_string(fault.status) + " Fault\r\n";
            if (!fault.location.empty())
                answer += "Location: " + fault.location + "\r\n";
            if (fault.livescope)
                answer += "Livescope-Status: " + *fault.livescope + "\r\n";
            co_await connection->write(answer + "Content-Length: 0\r\nConnection: close\r\n\r\n");
            co_return;
        }
        if (streaming) {
            co_await stream(connection, request.endpoint, fault);
            co_return;
        }
        std::string body;
        if (request.endpoint == Endpoint::info)
            body = infoText();
        else if (request.endpoint == Endpoint::control)
            body = "OK\r\n";
        else {
            co_await connection->write(
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            co_return;
        }
        std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: " +
            (fault.contentType.empty() ? std::string("text/plain; charset=utf-8") : fault.contentType) +
            "\r\n";
        if (fault.livescope)
            answer += "Livescope-Status: " + *fault.livescope + "\r\n";
        if (fault.chunked) {
            answer += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            // Small bodies go out 7 bytes at a time, so the client has to join lines that were cut
            // in the middle; large ones in pieces of 64 KB.
            const std::size_t step = body.size() > 4096 ? 65536 : 7;
            for (std::size_t i = 0; i < body.size(); i += step) {
                const std::string piece = body.substr(i, step);
                char size[20];
                // Chunk sizes are written in hex. An "OK" with its line end is one chunk of 4
                // bytes, sent as "4;ext=1", a line end, the bytes and another line end.
                auto end = std::to_chars(size, size + sizeof size, piece.size(), 16).ptr;
                answer += std::string(size, end) + ";ext=1\r\n" + piece + "\r\n";
            }
            // The empty last chunk is followed by a trailer line, which the client has to read
            // past.
            answer += "0\r\nTrailer: x\r\n\r\n";
        } else {
            answer +=
                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        }
        co_await connection->write(answer);
    }

    // Copies its settings once under the lock, so later changes of format, interval or pictures
    // reach new streams and not this one. The fault belongs to handle, which waits for this
    // coroutine and so keeps it alive.
    awaitable<void> stream(std::shared_ptr<Connection> connection, Endpoint endpoint, const Fault& fault) {
        StreamFormat format;
        Clock::duration interval;
        std::optional<std::string> partType;
        std::vector<std::string> pictures;
        bool rendered = false;
        {
            std::lock_guard lock(mutex);
            format = endpoint == Endpoint::video ? videoFormat : statusFormat;
            // The setters keep fps above zero, so the division holds; 25 pictures a second gives
            // 40 ms.
            interval =
                endpoint == Endpoint::video
                    ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / fps))
                    : Clock::duration(statusInterval);
            partType = endpoint == Endpoint::video ? videoPartType : std::optional<std::string>("text/plain");
            pictures = jpegs;
            // A video source goes before the list of pictures. The choice is made once, when the
            // stream starts.
            rendered = endpoint == Endpoint::video && videoSource != nullptr;
        }
        // A fault may announce any content type, even one with another boundary, while the parts
        // below keep using the boundary of the format.
        std::string type = fault.contentType;
        if (type.empty())
            type = "multipart/x-mixed-replace;boundary=" +
                   (format.quotedBoundary ? "\"" + format.boundary + "\"" : format.boundary);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n";
        if (fault.livescope)
            head += "Livescope-Status: " + *fault.livescope + "\r\n";
        if (format.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        co_await connection->write(head + "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");

        // Notice when the client goes away even while nothing is being sent.
        // (Named locals throughout: g++ 12 mishandles temporaries around co_await.)
        auto executor = co_await asio::this_coro::executor;
        // Shared by this coroutine and the watcher, either of which may end first.
        auto closed = std::make_shared<bool>(false);
        auto timer = makeTimer(executor);
        // Reads until the client is gone, then raises the flag and wakes the sender from its wait.
        // When the sender ends first, the close in serve fails this read and so ends the watcher.
        auto watcher = [connection, closed, timer]() -> awaitable<void> {
            try {
                co_await holdOpen(connection);
            } catch (const std::exception&) {
            }
            *closed = true;
            timer->cancel();
        };
        // Given as a callable and not as a started coroutine, so that co_spawn keeps the lambda
        // alive along with its captures, which the coroutine goes on using.
        asio::co_spawn(executor, std::move(watcher), asio::detached);

        // What this connection was last told. It is empty at first, so the first part carries all
        // the values.
        std::map<std::string, std::string> sent;
        using A = Fault::Action;
        for (int index = 0; !*closed && !stopping; ++index) {
            // The index counts parts already sent: with parts at 3, the parts 0, 1 and 2 go out
            // and then the fault acts.
            if (fault.action != A::none && index == fault.parts) {
                if (fault.action == A::closeAfterParts)
                    co_return;
                // Breaks the framing where a chunk size is due. A stream that isn't chunked has no
                // such place and just falls silent below.
                if (fault.action == A::garbageChunkSize && format.chunked)
                    co_await connection->write(fault.chunkSize + "\r\nrubbish\r\n");
                if (fault.action == A::endlessBytes || fault.action == A::trickle) {
                    co_await sendWithoutParts(connection, closed, timer, fault);
                    co_return;
                }
                if (fault.action == A::silenceAfterParts || fault.action == A::garbageChunkSize) {
                    // The hour is just a long wait: the watcher or the shutdown cancels the timer,
                    // and the loop then looks at both flags.
                    while (!*closed && !stopping) {
                        timer->expires_after(std::chrono::hours(1));
                        std::error_code ec;
                        co_await timer->async_wait(asio::redirect_error(use_awaitable, ec));
                    }
                    co_return;
                }
            }
            std::string body;
            if (endpoint == Endpoint::video) {
                if (rendered)
                    body = renderedPicture();
                else if (!pictures.empty())
                    body = pictures[static_cast<std::size_t>(index) % pictures.size()];
            } else {
                // Sends just what has changed. After the head has turned in pan alone, the part
                // holds a single c.1.pan line.
                auto values = statusValues();
                for (const auto& [key, value] : values) {
                    if (sent.empty() || sent[key] != value)
                        body += key + "=" + value + "\r\n";
                }
                // A head at rest still sends its p.status line, so parts keep coming and the
                // client doesn't take the quiet for a dead stream.
                if (body.empty())
                    body = "p.status=" + values["p.status"] + "\r\n";
                sent = values;
                // Added after the fallback, so flood keys don't displace the status line.
                body += floodKeys();
            }
            std::string part = "--" + format.boundary + "\r\n";
            if (partType)
                part += "Content-Type: " + *partType + "\r\n";
            // Without a length the client has to find the end of the part by the next boundary.
            if (format.contentLength)
                part += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            part += "\r\n" + body + "\r\n";
            // Each part becomes one chunk, its size in hex and counting the boundary and header
            // lines as well as the body.
            if (format.chunked) {
                char size[20];
                auto end = std::to_chars(size, size + sizeof size, part.size(), 16).ptr;
                part = std::string(size, end) + "\r\n" + part + "\r\n";
            }
            co_await connection->write(part);
            // The wait starts when the write is done, so the real rate lies a little below the one
            // set, and lower still for a client that reads slowly.
            timer->expires_after(interval);
            std::error_code ec;
            co_await timer->async_wait(asio::redirect_error(use_awaitable, ec));
        }
    }

    // A stream that keeps sending bytes that never complete a part: a flood with no delimiter in
    // it, or a trickle of one byte at a time. Raw bytes, whatever the stream's framing.
    awaitable<void> sendWithoutParts(std::shared_ptr<Connection> connection, std::shared_ptr<bool> closed,
                                     std::shared_ptr<asio::steady_timer> timer, const Fault& fault) {
        const bool flood = fault.action == Fault::Action::endlessBytes;
        // A tenth of a second's worth at a time; 'x' never begins a delimiter.
        const std::string block(flood ? std::max<std::size_t>(fault.bytesPerSecond / 10, 1) : 1, 'x');
        // At 1000000 bytes a second the flood sends 100000 every 100 ms. A trickle sends its one
        // byte at the interval the fault gives.
        const Clock::duration pause =
            flood ? Clock::duration(std::chrono::milliseconds(100)) : Clock::duration(fault.byteInterval);
        // Ends like the other waits, when the watcher or the shutdown sets its flag and cancels
        // the timer; a write to a closed connection throws and ends it as well.
        while (!*closed && !stopping) {
            co_await connection->write(block);
            timer->expires_after(pause);
            std::error_code ec;
            co_await timer->async_wait(asio::redirect_error(use_awaitable, ec));
        }
    }
};

// Header names match in any case, as HTTP has it, and the first match is returned.
std::optional<std::string> FakeCamera::Request::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (lower(n) == lower(name))
            return v;
    }
    return std::nullopt;
}

// Unlike headers, item names must match exactly. Of a repeated item the first is returned, while
// control applies each in turn.
std::optional<std::string> FakeCamera::Request::item(const std::string& name) const {
    for (const auto& [n, v] : items) {
        if (n == name)
            return v;
    }
    return std::nullopt;
}

FakeCamera::FakeCamera() : FakeCamera(Options{}) {}

// Sets everything up before the thread starts, so nothing here needs the lock. Failures to load
// the certificate or to bind throw to the test.
FakeCamera::FakeCamera(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    // Naming a certificate is what turns TLS on; the key file must then be given too.
    if (!impl_->options.certificateChainFile.empty()) {
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(impl_->options.certificateChainFile);
        impl_->tls->use_private_key_file(impl_->options.privateKeyFile, asio::ssl::context::pem);
    }
    // Port 0 lets the system pick a free one, so several cameras can run at once. The number is
    // known after the bind and read back from the socket.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    // From here on the system queues connections, so a test may connect as soon as the constructor
    // returns, even if the thread isn't running yet.
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    // Queued before run is called, since a context without work would return from it at once.
    asio::co_spawn(impl_->context, impl_->accept(), asio::detached);
    std::promise<void> ran;
    impl_->done = ran.get_future();
    // Uses a plain pointer, which is sound because the destructor joins the thread before impl_ is
    // released.
    impl_->thread = std::thread([impl = impl_.get(), ran = std::move(ran)]() mutable {
        impl->context.run();
        ran.set_value();
    });
}

FakeCamera::~FakeCamera() {
    // A clean stop lets every coroutine end, so nothing is left for the io_context to discard.
    asio::post(impl_->context, [impl = impl_.get()] { impl->shutdown(); });
    // Normally run returns by itself once the last coroutine ends. After 10 seconds it is stopped
    // by force, so that one stuck coroutine doesn't hang the whole test run.
    if (impl_->done.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        impl_->context.stop();
    // Has to come before the members go, as the thread works on them until it ends.
    impl_->thread.join();
}

std::string FakeCamera::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string FakeCamera::url(const std::string& path) const {
    return std::string(impl_->tls ? "https://" : "http://") + host() + path;
}

void FakeCamera::setHardware(std::string model) {
    std::lock_guard lock(impl_->mutex);
    impl_->hardware = std::move(model);
}

// The range shows in the info answer at once; it bounds the actual speeds just while head limits
// are set.
void FakeCamera::setSpeedRange(int minHundredths, int maxHundredths) {
    std::lock_guard lock(impl_->mutex);
    impl_->speedMin = minHundredths;
    impl_->speedMax = maxHundredths;
}

void FakeCamera::setPresetTimeRange(int minMs, int maxMs) {
    std::lock_guard lock(impl_->mutex);
    impl_->ptzTimeMin = minMs;
    impl_->ptzTimeMax = maxMs;
}

void FakeCamera::setPreset(int number, Preset preset) {
    std::lock_guard lock(impl_->mutex);
    impl_->presets[number] = std::move(preset);
}

// Passing nullopt brings back the answer made from the settings.
void FakeCamera::setInfoAnswer(std::optional<std::string> text) {
    std::lock_guard lock(impl_->mutex);
    impl_->infoAnswer = std::move(text);
}

void FakeCamera::setHead(double pan, double tilt, double zoom) {
    std::lock_guard lock(impl_->mutex);
    // Brings the clock up to now first, or the time before this call would be added to the new
    // position. Speeds and a running move aren't cancelled.
    impl_->advance(Clock::now());
    impl_->state.pan = pan;
    impl_->state.tilt = tilt;
    impl_->state.zoom = zoom;
}

// Returns a copy worked out for this moment, so two calls can differ while the head moves.
FakeCamera::Head FakeCamera::head() const {
    std::lock_guard lock(impl_->mutex);
    impl_->advance(Clock::now());
    return impl_->state;
}

// Applies to streams that start later; a running one keeps the interval it began with.
void FakeCamera::setStatusInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(impl_->mutex);
    impl_->statusInterval = interval;
}

void FakeCamera::setStatusFormat(StreamFormat format) {
    std::lock_guard lock(impl_->mutex);
    impl_->statusFormat = std::move(format);
}

// Read again for each part, so this also reaches a status stream that is already running.
void FakeCamera::setStatusFlood(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->statusFlood = count;
}

void FakeCamera::setVideo(std::vector<std::string> jpegs, double fps) {
    std::lock_guard lock(impl_->mutex);
    impl_->jpegs = std::move(jpegs);
    // A rate of zero or less falls back to 30, which keeps the interval finite.
    impl_->fps = fps > 0 ? fps : 30;
}

void FakeCamera::setVideoFormat(StreamFormat format) {
    std::lock_guard lock(impl_->mutex);
    impl_->videoFormat = std::move(format);
}

void FakeCamera::setVideoPartType(std::optional<std::string> contentType) {
    std::lock_guard lock(impl_->mutex);
    impl_->videoPartType = std::move(contentType);
}

// Goes to the back of the endpoint's queue and waits for the next authorized requests there.
void FakeCamera::addFault(Endpoint endpoint, Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[endpoint].push_back(std::move(fault));
}

// Counts from the next request that is checked. Nonces stay valid, so a client with the old
// password is refused without the stale mark.
void FakeCamera::setPassword(std::string password) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.password = std::move(password);
}

// Moves the nonces over instead of forgetting them, since checkAuth needs to know them to answer
// stale.
void FakeCamera::expireNonces() {
    std::lock_guard lock(impl_->mutex);
    for (const auto& entry : impl_->nonces)
        impl_->expiredNonces.insert(entry.first);
    impl_->nonces.clear();
}

// Counts refused requests in the log. That takes in the first request of a login, which carries no
// answer yet, as well as wrong and stale answers.
int FakeCamera::challenges(Endpoint endpoint) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const Request& r) {
        return r.endpoint == endpoint && !r.authorized;
    }));
}

// A stream that has already taken its fault keeps its copy and still acts on it.
void FakeCamera::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

std::vector<FakeCamera::Request> FakeCamera::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<FakeCamera::Request> FakeCamera::requests(Endpoint endpoint) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Request> out;
    for (const auto& r : impl_->log) {
        if (r.endpoint == endpoint)
            out.push_back(r);
    }
    return out;
}

// Takes no lock of its own, because requests does and the mutex can't be locked twice by one
// thread. Refused attempts are left out, so a control request that had to log in first appears
// once.
std::vector<std::vector<std::pair<std::string, std::string>>> FakeCamera::controlItems() const {
    std::vector<std::vector<std::pair<std::string, std::string>>> out;
    for (const auto& r : requests(Endpoint::control)) {
        if (r.authorized)
            out.push_back(r.items);
    }
    return out;
}

int FakeCamera::openConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->open;
}

// The condition runs without the lock, because it will often call methods such as head or
// requests, which take it. It is tested before the deadline, so it gets at least one look even
// with a timeout of zero.
bool FakeCamera::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(impl_->mutex);
    for (;;) {
        lock.unlock();
        if (condition())
            return true;
        lock.lock();
        if (Clock::now() >= deadline)
            return false;
        // Conditions may also depend on the client's side: look again at least every 20 ms.
        impl_->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Time up to now counts under the old limits. A head outside the new ones is brought in to the
// nearest edge the next time it is advanced without a preset move.
void FakeCamera::setHeadLimits(std::optional<HeadLimits> limits) {
    std::lock_guard lock(impl_->mutex);
    impl_->advance(Clock::now());
    impl_->limits = limits;
}

// A stream that started with a source picks up its replacement at the next picture; one that
// started with fixed pictures keeps those.
void FakeCamera::setVideoSource(VideoSource source, double fps) {
    std::lock_guard lock(impl_->mutex);
    impl_->videoSource = std::move(source);
    impl_->fps = fps > 0 ? fps : 30;
}

} // namespace velmora::test
