#include "model/TransportFactory.h"

#include <asio.hpp>

#include <stdexcept>

namespace velmora {

namespace {

// Stands in for the camera-protocol client until this build has one: every connection attempt
// fails with a message the operator can read, and nothing else ever happens.
class UnavailableNetworkCamera final : public PTZTransport, public DetectionSource {
public:
    static constexpr const char* message = "This build cannot talk to network cameras yet.";

    asio::awaitable<CameraInfo> connect() override {
        throw std::runtime_error(message);
        co_return CameraInfo{};
    }
    asio::awaitable<CameraInfo> reloadInfo() override {
        throw std::runtime_error(message);
        co_return CameraInfo{};
    }
    async::Stream<PTZState> states() override { return finished<PTZState>(); }
    void drive(double, double) override {}
    asio::awaitable<void> recallPreset(int, double) override {
        throw std::runtime_error(message);
        co_return;
    }
    asio::awaitable<void> cancelPreset() override { co_return; }
    asio::awaitable<void> setHFOV(double) override {
        throw std::runtime_error(message);
        co_return;
    }
    void setErrorHandler(std::function<void(const std::string&)>) override {}
    std::map<std::string, double> stats() override { return {}; }
    asio::awaitable<void> shutdown() override { co_return; }
    async::Stream<DetectionFrame> frames() override { return finished<DetectionFrame>(); }

private:
    template <typename T> static async::Stream<T> finished() {
        auto [stream, continuation] = async::makeStream<T>(async::Buffering::newest(1));
        continuation.finish();
        return std::move(stream);
    }
};

} // namespace

CameraTransport makeNetworkCameraTransport(const CameraConfig&, const std::string&) {
    auto camera = std::make_shared<UnavailableNetworkCamera>();
    return {camera, camera};
}

} // namespace velmora
