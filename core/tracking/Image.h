#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora {

// A decoded picture: 32-bit premultiplied ARGB in native byte order (B, G, R, A in memory on
// little-endian machines). That is cairo's ARGB32, Qt's ARGB32_Premultiplied and TurboJPEG's
// BGRA, so a frame goes from decoder to renderer to screen without conversion. Immutable once
// built and shared between threads through ImageRef.
struct Image {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> pixels; // bytesPerRow * height bytes

    static std::shared_ptr<Image> make(int width, int height) {
        auto image = std::make_shared<Image>();
        image->width = width;
        image->height = height;
        image->bytesPerRow = width * 4;
        image->pixels.assign(static_cast<std::size_t>(image->bytesPerRow) * height, 0);
        return image;
    }
    // The pixel at (x, y) as 0xAARRGGBB.
    std::uint32_t pixel(int x, int y) const {
        std::uint32_t value;
        std::memcpy(&value, pixels.data() + static_cast<std::size_t>(y) * bytesPerRow + 4 * x, 4);
        return value;
    }
};

using ImageRef = std::shared_ptr<const Image>;

} // namespace velmora
