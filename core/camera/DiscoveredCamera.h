#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// A camera found by the network scan.
struct DiscoveredCamera {
    std::string host;                 // the address that answered, exactly as the scan was given it
    std::optional<std::string> model; // its model name; absent when it asked for a login instead

    // The add-camera list tells cameras apart by address.
    const std::string& id() const { return host; }

    friend bool operator==(const DiscoveredCamera&, const DiscoveredCamera&) = default;
};

} // namespace velmora

template <> struct std::hash<velmora::DiscoveredCamera> {
    std::size_t operator()(const velmora::DiscoveredCamera& camera) const noexcept {
        const std::size_t h = std::hash<std::string>{}(camera.host);
        const std::size_t m = camera.model ? std::hash<std::string>{}(*camera.model) : 0x9e3779b9u;
        return h ^ (m + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};
