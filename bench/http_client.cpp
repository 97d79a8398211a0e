// Throughput of the multipart reader on a camera-like Motion-JPEG stream, and the round trip of
// one-shot requests (plain and with Digest) against the fake camera on loopback.
#include "async/Task.h"
#include "http/HTTPClient.h"
#include "http/MultipartParser.h"
#include "support/FakeCamera.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

using namespace velmora;

namespace {

// One second of a 1280x720 stream at 30 frames per second: pictures of 90 to 150 KB of random
// bytes (compressed data looks random), each in a part with or without Content-Length.
const std::string& mjpegSecond(bool withLength) {
    static std::string streams[2];
    std::string& s = streams[withLength ? 1 : 0];
    if (!s.empty())
        return s;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> size(90000, 150000), byte(0, 255);
    for (int frame = 0; frame < 30; ++frame) {
        std::string picture(static_cast<std::size_t>(size(random)), '\0');
        for (char& c : picture)
            c = static_cast<char>(byte(random));
        picture[0] = '\xFF';
        picture[1] = '\xD8';
        s += "--myboundary\r\nContent-Type: image/jpeg\r\n";
        if (withLength)
            s += "Content-Length: " + std::to_string(picture.size()) + "\r\n";
        s += "\r\n" + picture + "\r\n";
    }
    return s;
}

// Feeds the stream in blocks the size of typical socket reads.
void BM_MultipartParse(benchmark::State& state) {
    const std::string& stream = mjpegSecond(state.range(0) != 0);
    const std::size_t block = 65536;
    std::size_t parts = 0;
    for (auto _ : state) {
        MultipartParser parser("myboundary");
        for (std::size_t i = 0; i < stream.size(); i += block)
            parts += parser.append(std::string_view(stream).substr(i, block)).size();
        benchmark::DoNotOptimize(parts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.SetLabel(state.range(0) ? "with Content-Length" : "delimiter search");
}
BENCHMARK(BM_MultipartParse)->Arg(1)->Arg(0);

// The floor: one memchr pass over the same bytes.
void BM_MemchrScan(benchmark::State& state) {
    const std::string& stream = mjpegSecond(false);
    for (auto _ : state) {
        std::size_t hits = 0;
        const char* p = stream.data();
        const char* end = p + stream.size();
        while ((p = static_cast<const char*>(std::memchr(p, '-', static_cast<std::size_t>(end - p))))) {
            ++hits;
            ++p;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_MemchrScan);

// One-shot GETs from a client that has met the camera's challenge before (the first request, not
// timed, pays the 401): with Digest each request carries its answer from the start, so it should
// cost about as much as one without authentication. Compare the two lines of one run.
void BM_OneShotGet(benchmark::State& state) {
    const bool digest = state.range(0) != 0;
    test::FakeCamera camera(test::FakeCamera::Options{.auth = digest ? test::FakeCamera::Auth::digestMD5
                                                                     : test::FakeCamera::Auth::none});
    HTTPClient client("admin", "secret", 5);
    const URL url = *URL::parse(camera.url("/-wvhttp-01-/info.cgi?item=s.hardware"));
    auto get = [&] {
        return async::blockOn(async::Runtime::shared().executor(), [&]() -> asio::awaitable<std::string> {
            auto request = client.get(url);
            co_return co_await std::move(request);
        });
    };
    get();
    for (auto _ : state) {
        auto body = get();
        benchmark::DoNotOptimize(body);
    }
    state.SetLabel(digest ? "Digest, after the first challenge" : "no authentication");
}
BENCHMARK(BM_OneShotGet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
