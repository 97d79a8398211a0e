#pragma once

#include "camera/JPEGDecoder.h"
#include "detection/DNNPersonDetector.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::bench {

// The test photograph (messi5.jpg of the model cache, which scripts/setup installs) scaled to
// width × height (nearest neighbour is enough for a load test) and compressed as a camera sends it;
// empty when the model cache lacks it.
inline std::string cameraPicture(int width, int height) {
    std::ifstream file(DNNPersonDetector::defaultModelDirectory() / "messi5.jpg", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    if (bytes.empty())
        return {};
    JPEGDecoder decoder;
    const ImageRef photo = decoder.decode(bytes);
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const int sy = y * photo->height / height;
        for (int x = 0; x < width; ++x) {
            const int sx = x * photo->width / width;
            std::copy_n(photo->pixels.data() + static_cast<std::size_t>(sy) * photo->bytesPerRow + 4 * sx, 4,
                        scaled.data() + (static_cast<std::size_t>(y) * width + x) * 4);
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::string jpeg;
    if (tjCompress2(handle, scaled.data(), width, 0, height, TJPF_BGRA, &out, &size, TJSAMP_420, 85, 0) == 0)
        jpeg.assign(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

} // namespace velmora::bench
