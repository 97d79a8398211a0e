#include "camera/JPEGDecoder.h"

#include <turbojpeg.h>

#include <climits>
#include <new>
#include <string>

namespace velmora {

namespace {

std::string turboError(tjhandle handle) {
    return tjGetErrorStr2(handle);
}

} // namespace

JPEGDecoder::JPEGDecoder() : handle_(tjInitDecompress()) {
    if (!handle_)
        throw std::bad_alloc();
}

JPEGDecoder::~JPEGDecoder() {
    tjDestroy(static_cast<tjhandle>(handle_));
}

ImageRef JPEGDecoder::decode(std::span<const std::uint8_t> data) {
    try {
        return decodeWithHandle(data);
    } catch (const JPEGDecodeError&) {
        // TurboJPEG leaves a handle that failed half-way in the middle of that picture, and the
        // next picture would fail on it too ("two SOI markers"): start the next one afresh.
        if (tjhandle fresh = tjInitDecompress()) {
            tjDestroy(static_cast<tjhandle>(handle_));
            handle_ = fresh;
        }
        throw;
    }
}

ImageRef JPEGDecoder::decodeWithHandle(std::span<const std::uint8_t> data) {
    auto handle = static_cast<tjhandle>(handle_);
    if (data.empty())
        throw JPEGDecodeError("The picture is empty.");
    if (data.size() > ULONG_MAX)
        throw JPEGDecodeError("The picture is too large.");
    const auto size = static_cast<unsigned long>(data.size());

    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data.data(), size, &width, &height, &subsampling, &colorspace) != 0)
        throw JPEGDecodeError("The picture is not a readable JPEG: " + turboError(handle));
    if (width <= 0 || height <= 0)
        throw JPEGDecodeError("The picture has no pixels.");
    if (width > maxSide || height > maxSide || static_cast<long long>(width) * height > maxPixels)
        throw JPEGDecodeError("The picture is too large (" + std::to_string(width) + " × " +
                              std::to_string(height) + " pixels).");

    // Every pixel is written, or the picture is refused whole.
    auto image = Image::makeUnfilled(width, height);
    // Stopping at the first warning refuses truncated and corrupt pictures instead of showing the
    // grey remainder libjpeg fills in.
    if (tjDecompress2(handle, data.data(), size, image->pixels.data(), width, image->bytesPerRow, height,
                      TJPF_BGRA, TJFLAG_STOPONWARNING) != 0)
        throw JPEGDecodeError("The picture is not a readable JPEG: " + turboError(handle));
    return image;
}

} // namespace velmora
