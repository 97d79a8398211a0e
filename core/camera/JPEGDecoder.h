#pragma once

#include "http/XCError.h"
#include "tracking/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace velmora {

// A picture that could not be decoded; the video task skips it and waits for the next one.
class JPEGDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A picture refused before decoding because it would take more memory or time than a camera's
// picture may. Unlike a corrupt picture, which the next one mends, it tells of a camera that sends
// pictures this program cannot take: error() is the camera error the operator reads.
class JPEGRefusedError : public JPEGDecodeError {
public:
    explicit JPEGRefusedError(XCError error)
        : JPEGDecodeError(error.errorDescription()), error_(std::move(error)) {}
    const XCError& error() const { return error_; }

private:
    XCError error_;
};

// Decodes camera JPEG frames into Images (premultiplied ARGB32, opaque) with TurboJPEG.
//
// An instance serves one camera: its calls must not overlap, but they may come from one thread
// after another. The pictures it returns may be let go on any thread; their pixel buffers then
// serve the decoder's next pictures of the same size, so a camera's pictures do not cost a fresh
// mapping of megabytes (and its page faults) each.
class JPEGDecoder {
public:
    // The largest picture accepted, checked from the header before any pixel memory is taken: a
    // camera frame is at most 8K, and a hostile header must not make us allocate gigabytes.
    static constexpr int maxSide = 8192;
    static constexpr long long maxPixels = 8192LL * 4608;
    // The memory one picture may take while it is decoded: its pixels, and for a picture of several
    // scans (progressive JPEG) the coefficients of the whole picture as well. The largest picture
    // in one scan fits; a progressive one of that size does not.
    static constexpr long long maxDecodingBytes = maxPixels * 4;
    // Every scan of a progressive picture costs a pass over the whole picture: encoders use about
    // ten, and a picture of a hundred kilobytes in a hundred scans takes a second to decode.
    static constexpr int maxScans = 32;

    JPEGDecoder();
    ~JPEGDecoder();
    JPEGDecoder(const JPEGDecoder&) = delete;
    JPEGDecoder& operator=(const JPEGDecoder&) = delete;

    // Throws JPEGRefusedError for a picture past the limits above, found from its markers before
    // any pixel memory is taken, and JPEGDecodeError for anything but a complete, well-formed
    // picture (truncated or corrupt data included: half a picture is not shown).
    ImageRef decode(std::span<const std::uint8_t> data);

private:
    struct Spares; // released pictures whose buffers the next ones reuse

    ImageRef decodeWithHandle(std::span<const std::uint8_t> data);
    void* handle_;
    std::shared_ptr<Spares> spares_;
};

} // namespace velmora
