#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

// A decoded picture: 32-bit premultiplied ARGB in native byte order (B, G, R, A in memory on
// little-endian machines). That is cairo's ARGB32, Qt's ARGB32_Premultiplied and TurboJPEG's
// BGRA, so a frame goes from decoder to renderer to screen without conversion. Immutable once
// built and shared between threads through ImageRef.
struct Image {
    // Bytes that a plain resize leaves as they come: a decoder that writes every pixel need not
    // have them zeroed first (a 1280 × 720 picture is 3.7 MB, thirty times a second per camera).
    template <typename T> struct UnfilledAllocator : std::allocator<T> {
        template <typename U> struct rebind { using other = UnfilledAllocator<U>; };
        UnfilledAllocator() = default;
        template <typename U> UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
        template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <typename U, typename... Args> void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };

    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>> pixels; // bytesPerRow * height bytes

    // Transparent black.
    static std::shared_ptr<Image> make(int width, int height) {
        auto image = makeUnfilled(width, height);
        std::fill(image->pixels.begin(), image->pixels.end(), std::uint8_t{0});
        return image;
    }
    // Pixels of no particular value, for a caller that writes every one of them.
    static std::shared_ptr<Image> makeUnfilled(int width, int height) {
        auto image = std::make_shared<Image>();
        image->width = width;
        image->height = height;
        image->bytesPerRow = width * 4;
        image->pixels.resize(static_cast<std::size_t>(image->bytesPerRow) * height);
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
