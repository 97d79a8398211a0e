// Reads arbitrary text as a camera's information answer and builds what the client builds from it.
#include "camera/XCResponse.h"
#include "http/URL.h"
#include "text/Text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Answers reach the parser as repaired UTF-8, as the client decodes them.
    const std::string text =
        velmora::text::replacingInvalidUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
    auto values = velmora::XCResponse::parse(text);
    auto info = velmora::CameraInfo{};
    info = velmora::XCResponse::cameraInfo(values);
    if (!(info.minSpeed > 0) || !std::isfinite(info.minSpeed))
        std::abort();
    if (!(info.presetTimeRange.lowerBound <= info.presetTimeRange.upperBound))
        std::abort();
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {0.0, 0.04, 1.0, -37.5, 1e300, -inf, std::nan("")}) {
        for (const auto& item : velmora::XCResponse::driveQuery(v, -v, info)) {
            if (item.value.empty())
                std::abort();
        }
    }
    auto stop = velmora::XCResponse::driveQuery(0, 0, info);
    if (stop.size() != 2)
        std::abort();
    // The same text as an address: whatever parses must give a request target without line breaks.
    if (auto url = velmora::URL::parse(text)) {
        if (url->requestTarget().find_first_of("\r\n ") != std::string::npos)
            std::abort();
    }
    return 0;
}
