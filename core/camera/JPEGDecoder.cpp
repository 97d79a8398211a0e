#include "camera/JPEGDecoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

namespace {

std::string turboError(tjhandle handle) {
    return tjGetErrorStr2(handle);
}

// What a picture's markers say before any of it is decoded: the scans it takes, and the sampling
// of its components, which size the coefficients kept of a picture in several scans.
struct Layout {
    int scans = 0;
    struct Sampling {
        int horizontal, vertical;
    };
    std::vector<Sampling> components;
};

// Walks the markers from the start of the picture to its end marker, stepping over the segments
// by their lengths and over the coded data of each scan, the way the decoder will read them. A
// picture it cannot follow is left to the decoder to refuse.
Layout readLayout(std::span<const std::uint8_t> data) {
    Layout layout;
    const std::size_t size = data.size();
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return layout;
    std::size_t at = 2;
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            ++at; // bytes between segments, which the decoder refuses anyway
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9) // end of picture
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // markers without a segment
        if (at + 2 > size)
            break;
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        if (length < 2 || at + length > size)
            break;
        const std::uint8_t* segment = data.data() + at + 2;
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader && length >= 8) {
            const int count = segment[5];
            layout.components.clear();
            for (int c = 0; c < count && 6 + 3 * c + 1 < static_cast<int>(length - 2); ++c) {
                const std::uint8_t factors = segment[6 + 3 * c + 1];
                // Factors of 0 are refused by the decoder; counted as 1 they size nothing wrongly.
                layout.components.push_back({std::max(1, factors >> 4), std::max(1, factors & 15)});
            }
        }
        at += length;
        if (marker != 0xDA)
            continue;
        ++layout.scans;
        // The coded data of the scan runs to the next marker: 0xFF followed by neither a stuffed
        // zero nor a restart marker.
        for (;;) {
            const void* found = std::memchr(data.data() + at, 0xFF, size - at);
            if (!found)
                return layout;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data.data());
            if (at + 1 >= size)
                return layout;
            const std::uint8_t next = data[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                at += 2;
            else if (next == 0xFF)
                ++at;
            else
                break;
        }
    }
    return layout;
}

// The memory the decoder takes for a width × height picture: the picture itself, and for one of
// several scans the coefficients of every block of every component (two bytes each), in whole
// blocks of the component's sampling.
long long decodingBytes(int width, int height, const Layout& layout) {
    long long bytes = static_cast<long long>(width) * height * 4;
    if (layout.scans <= 1)
        return bytes;
    int most[2] = {1, 1};
    for (const auto& c : layout.components) {
        most[0] = std::max(most[0], c.horizontal);
        most[1] = std::max(most[1], c.vertical);
    }
    auto blocks = [](long long pixels, int factor, int largest) {
        const long long samples = (pixels * factor + largest - 1) / largest;
        const long long count = (samples + 7) / 8;
        return (count + factor - 1) / factor * factor;
    };
    for (const auto& c : layout.components)
        bytes += blocks(width, c.horizontal, most[0]) * blocks(height, c.vertical, most[1]) * 64 * 2;
    return bytes;
}

std::string pixels(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height) + " pixels";
}

} // namespace

struct JPEGDecoder::Spares {
    // A picture on screen, one waiting for the screen and one being decoded are alive at a time,
    // and each new one lets an old one go: two kept are enough.
    static constexpr std::size_t most = 2;

    std::mutex mutex; // guards images
    std::vector<std::shared_ptr<Image>> images;

    // A width × height buffer: a released one of that size, else a new one.
    std::shared_ptr<Image> take(int width, int height) {
        std::shared_ptr<Image> found;
        std::vector<std::shared_ptr<Image>> stale; // let go outside the lock
        {
            std::lock_guard lock(mutex);
            for (auto& image : images) {
                if (!found && image->width == width && image->height == height)
                    found = std::move(image);
                else
                    stale.push_back(std::move(image)); // the camera changed its picture size
            }
            images.clear();
        }
        return found ? found : Image::makeUnfilled(width, height);
    }

    void giveBack(std::shared_ptr<Image> image) {
        std::lock_guard lock(mutex);
        const bool sameSize = images.empty() || (images.front()->width == image->width &&
                                                 images.front()->height == image->height);
        if (images.size() < most && sameSize)
            images.push_back(std::move(image));
        // Otherwise the buffer goes with the parameter, once the lock is let go.
    }

    // The deleter of a decoded picture: its buffer goes back while the decoder lives.
    struct Return {
        std::shared_ptr<Image> image;
        std::weak_ptr<Spares> spares;
        void operator()(const Image*) {
            if (auto keeper = spares.lock())
                keeper->giveBack(std::move(image));
            image.reset();
        }
    };
};

JPEGDecoder::JPEGDecoder() : handle_(tjInitDecompress()), spares_(std::make_shared<Spares>()) {
    if (!handle_)
        throw std::bad_alloc();
}

JPEGDecoder::~JPEGDecoder() {
    tjDestroy(static_cast<tjhandle>(handle_));
}

ImageRef JPEGDecoder::decode(std::span<const std::uint8_t> data) {
    try {
        return decodeWithHandle(data);
    } catch (const JPEGRefusedError&) {
        throw; // refused from its header and markers alone: the handle read no pixels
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
        throw JPEGRefusedError(XCError::pictureTooLarge(pixels(width, height)));
    const Layout layout = readLayout(data);
    if (layout.scans > maxScans)
        throw JPEGRefusedError(XCError::tooManyScans(layout.scans));
    if (decodingBytes(width, height, layout) > maxDecodingBytes)
        throw JPEGRefusedError(XCError::pictureTooLarge(pixels(width, height) + " in " +
                                                        std::to_string(layout.scans) + " scans"));

    // Every pixel is written, or the picture is refused whole.
    std::shared_ptr<Image> image = spares_->take(width, height);
    // Stopping at the first warning refuses truncated and corrupt pictures instead of showing the
    // grey remainder libjpeg fills in.
    if (tjDecompress2(handle, data.data(), size, image->pixels.data(), width, image->bytesPerRow, height,
                      TJPF_BGRA, TJFLAG_STOPONWARNING) != 0) {
        spares_->giveBack(std::move(image));
        throw JPEGDecodeError("The picture is not a readable JPEG: " + turboError(handle));
    }
    const Image* decoded = image.get();
    return ImageRef(decoded, Spares::Return{std::move(image), spares_});
}

} // namespace velmora
