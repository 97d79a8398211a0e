#pragma once

#include "async/Stream.h"
#include "async/Task.h"
#include "camera/DiscoveredCamera.h"
#include "model/CameraKindFactory.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The search for cameras on the network, on the main thread: it asks the addresses of its host
// list, keeps the cameras that answer in natural address order and tells its observers as they
// come. Starting again replaces the scan under way, whose late answers count for nothing.
class ScanModel : public QObject {
    Q_OBJECT
public:
    // The addresses a scan asks. The application's start-up configuration chooses them; the
    // default asks nobody, so that nothing built without that choice can probe a real network.
    struct Hosts {
        // Absent: every address of the machine's own IPv4 networks.
        std::optional<std::vector<std::string>> given = std::vector<std::string>{};

        static Hosts machineNetworks() { return Hosts{std::nullopt}; }
        // A list of addresses, each optionally with ":port", separated by commas or blanks.
        static Hosts parse(std::string_view list);
        // The addresses to ask now.
        std::vector<std::string> resolve() const;
    };

    // The scan over a list of addresses, each with `timeout` seconds to answer.
    using Scan = CameraScan;

    // Seconds each address has to answer.
    static constexpr double probeTimeout = 1.2;

    explicit ScanModel(Hosts hosts, Scan scan = networkScan(), QObject* parent = nullptr);
    ~ScanModel() override;

    // (Re)starts the scan: the list empties and fills again as cameras answer.
    void start();
    // Stops the scan under way; what was found stays.
    void stop();

    const std::vector<DiscoveredCamera>& found() const { return found_; }
    bool scanning() const { return scanning_; }

    // Addresses in natural order: runs of digits compare as numbers (…1.9 before …1.10).
    static bool naturalLess(const std::string& a, const std::string& b);
    // The probe of each address over the network, by the protocol of the kind the scan finds.
    static Scan networkScan();

Q_SIGNALS:
    void foundChanged();
    void scanningChanged();

private:
    void setScanning(bool scanning);
    void add(std::uint64_t generation, DiscoveredCamera camera);
    void finish(std::uint64_t generation);

    Hosts hosts_;
    Scan scan_;
    std::vector<DiscoveredCamera> found_;
    bool scanning_ = false;
    async::TaskHandle task_;
    std::uint64_t generation_ = 0;
};

} // namespace velmora
