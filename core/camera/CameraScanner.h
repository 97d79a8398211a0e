#pragma once

#include "async/Runtime.h"
#include "async/Stream.h"
#include "camera/DiscoveredCamera.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Finds network cameras on the machine's local IPv4 networks: every address of those networks
// is asked the camera protocol's hardware question without credentials, and each device that
// answers like a camera is reported.
struct CameraScanner {
    CameraScanner() = delete;

    static constexpr std::size_t maxProbes = 64;
    // A camera's hardware answer is a few dozen bytes; a device that sends more is no camera.
    static constexpr std::size_t maxAnswerBytes = 64 * 1024;

    // One entry of the machine's interface list, addresses in host byte order.
    struct Interface {
        bool up = false;
        bool loopback = false;
        std::optional<std::uint32_t> ipv4Address; // absent for other address families
        std::optional<std::uint32_t> netmask;
    };

    // The addresses to probe on this machine; never fails (no networks: empty).
    static std::vector<std::string> localHosts();
    // Every host address of every interface that is up, not loopback and IPv4, with networks wider
    // than /22 cut to the /22 around the interface's address; /31 and /32 networks are skipped,
    // and so are the interfaces' own addresses and repeats.
    static std::vector<std::string> hosts(const std::vector<Interface>& interfaces);
    static std::string dottedQuad(std::uint32_t address);

    // Probes the hosts, at most `maxProbes` at a time, each within `timeout` seconds all told,
    // and yields each camera as its probe identifies it; the stream ends when every host has been
    // tried. Ending the stream's consumption stops the scan: no new probes start and those
    // running are cut short.
    static async::Stream<DiscoveredCamera>
    scan(std::vector<std::string> hosts, double timeout,
         async::Executor executor = async::Runtime::shared().executor());

    // What one answer says: a camera with its model (status 200 and an "s.hardware" key), a
    // camera without model (a "server" header "VB" or any "livescope-status" header), or nothing.
    // Header names in any letter case.
    static std::optional<DiscoveredCamera>
    identify(const std::string& host, int status,
             const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body);
};

} // namespace velmora
