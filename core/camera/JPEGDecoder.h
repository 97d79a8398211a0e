#pragma once

#include "tracking/Image.h"

#include <cstdint>
#include <span>
#include <stdexcept>

namespace velmora {

// A picture that could not be decoded; the video task skips it and waits for the next one.
class JPEGDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes camera JPEG frames into Images (premultiplied ARGB32, opaque) with TurboJPEG.
//
// Threads: an instance keeps one TurboJPEG handle and serves one video task; use one per thread
// that decodes at the same time. Instances share nothing.
class JPEGDecoder {
public:
    // The largest picture accepted, checked from the header before any pixel memory is taken: a
    // camera frame is at most 8K, and a hostile header must not make us allocate gigabytes.
    static constexpr int maxSide = 8192;
    static constexpr long long maxPixels = 8192LL * 4608;

    JPEGDecoder();
    ~JPEGDecoder();
    JPEGDecoder(const JPEGDecoder&) = delete;
    JPEGDecoder& operator=(const JPEGDecoder&) = delete;

    // Throws JPEGDecodeError for anything but a complete, well-formed picture of an accepted size
    // (truncated or corrupt data included: half a picture is not shown).
    ImageRef decode(std::span<const std::uint8_t> data);

private:
    ImageRef decodeWithHandle(std::span<const std::uint8_t> data);
    void* handle_;
};

} // namespace velmora
