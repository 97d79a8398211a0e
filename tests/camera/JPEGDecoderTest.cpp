#include "camera/JPEGDecoder.h"
#include "support/PlainJPEG.h"
#include "support/ProgressiveJPEG.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

// A width × height picture of colour bands (BGRA), compressed as a camera would send it.
std::vector<std::uint8_t> makeJPEG(int width, int height) {
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = x < width / 2 ? 200 : 30;  // blue on the left
            p[1] = y < height / 2 ? 40 : 180; // green at the bottom
            p[2] = 120;
            p[3] = 255;
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc =
        tjCompress2(handle, bgra.data(), width, 0, height, TJPF_BGRA, &out, &size, TJSAMP_420, 95, 0);
    tjDestroy(handle);
    EXPECT_EQ(rc, 0);
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    return jpeg;
}

} // namespace

TEST(JPEGDecoder, DecodesIntoOpaqueNativeARGB) {
    JPEGDecoder decoder;
    const ImageRef image = decoder.decode(makeJPEG(64, 48));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 48);
    EXPECT_EQ(image->bytesPerRow, 64 * 4);
    ASSERT_EQ(image->pixels.size(), 64u * 48 * 4);
    struct Probe {
        int x, y;
        std::uint32_t argb;
    };
    for (const Probe& p : {Probe{4, 4, 0xFF7828C8}, Probe{60, 4, 0xFF78281E}, Probe{4, 44, 0xFF78B4C8},
                           Probe{60, 44, 0xFF78B41E}}) {
        const std::uint32_t got = image->pixel(p.x, p.y);
        EXPECT_EQ(got >> 24, 0xFFu) << "opaque";
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((p.argb >> shift) & 0xFF),
                        6)
                << "pixel " << p.x << "," << p.y << " channel at bit " << shift;
    }
}

// Pictures that would take more memory or time than a camera's picture may are refused from their
// header and markers, before any pixel memory is taken, with the camera error the operator reads.
TEST(JPEGDecoder, RefusesPicturesPastItsBoundsBeforeDecoding) {
    const auto small = makeJPEG(32, 16);
    auto bytes = [](const std::string& jpeg) { return std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()); };
    const auto progressive = bytes(progressiveJPEG(64, 48, 10));
    struct Case {
        std::vector<std::uint8_t> picture;
        XCError error;
    };
    const std::vector<Case> cases{
        {withDeclaredSize(small, 65500, 65500), XCError::pictureTooLarge("65500 × 65500 pixels")},
        {withDeclaredSize(small, 8193, 16), XCError::pictureTooLarge("8193 × 16 pixels")},
        {withDeclaredSize(small, 16, 8193), XCError::pictureTooLarge("16 × 8193 pixels")},
        {withDeclaredSize(small, 8192, 8192), XCError::pictureTooLarge("8192 × 8192 pixels")},
        // The largest picture in one scan fits, but not with the coefficients a progressive one keeps.
        {withDeclaredSize(progressive, 8192, 4608),
         XCError::pictureTooLarge("8192 × 4608 pixels in 10 scans")},
        {bytes(progressiveJPEG(64, 48, 100)), XCError::tooManyScans(100)},
        {bytes(progressiveJPEG(64, 48, JPEGDecoder::maxScans + 1)),
         XCError::tooManyScans(JPEGDecoder::maxScans + 1)},
    };
    JPEGDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.errorDescription());
        try {
            decoder.decode(c.picture);
            ADD_FAILURE() << "decoded";
        } catch (const JPEGRefusedError& e) {
            EXPECT_EQ(e.error(), c.error);
            EXPECT_EQ(std::string(e.what()), c.error.errorDescription());
        }
    }
    EXPECT_EQ(
        XCError::pictureTooLarge("9000 × 5000 pixels").errorDescription(),
        "The camera sends pictures too large to show (9000 × 5000 pixels). Choose a smaller picture size "
        "in the camera's video settings.");
    EXPECT_EQ(XCError::tooManyScans(100).errorDescription(),
              "The camera sends pictures in 100 progressive scans, too many to decode in time.");

    // Up to the bounds, pictures decode: progressive ones, and a large one in a single scan.
    for (int scans : {2, 10, JPEGDecoder::maxScans}) {
        const ImageRef image = decoder.decode(bytes(progressiveJPEG(64, 48, scans)));
        ASSERT_TRUE(image) << scans;
        EXPECT_EQ(image->width, 64) << scans;
    }
    EXPECT_EQ(decoder.decode(makeJPEG(4096, 2304))->width, 4096);
}

// A camera's pictures of one size take turns with the same few buffers: a picture let go lends its
// buffer to the next one, while pictures still held keep theirs.
TEST(JPEGDecoder, ReusesTheBuffersOfPicturesLetGo) {
    const std::string grey = plainJPEG(64, 48);
    const auto bands = makeJPEG(64, 48);
    auto decoder = std::make_unique<JPEGDecoder>();
    ImageRef first = decoder->decode(std::vector<std::uint8_t>(grey.begin(), grey.end()));
    const std::uint8_t* firstPixels = first->pixels.data();
    ImageRef held = decoder->decode(bands);
    EXPECT_NE(held->pixels.data(), firstPixels) << "a picture still held lent its buffer";
    first.reset();
    const ImageRef reused = decoder->decode(bands);
    EXPECT_EQ(reused->pixels.data(), firstPixels);
    EXPECT_TRUE(reused->pixels == held->pixels) << "the grey picture shows through";

    // Another size takes a buffer of its own, and the old size's go.
    const ImageRef other = decoder->decode(makeJPEG(32, 16));
    EXPECT_EQ(other->width, 32);
    EXPECT_EQ(other->pixels.size(), 32u * 16 * 4);

    // Pictures outlive their decoder.
    decoder.reset();
    held.reset();
    EXPECT_EQ(other->pixel(1, 1) >> 24, 0xFFu);
}

TEST(JPEGDecoder, CorruptPicturesFailAndTheNextOneStillDecodes) {
    const auto good = makeJPEG(160, 90);
    auto scrambled = good;
    // Scan data replaced by a run of restart markers, which the frame never declared.
    for (std::size_t i = scrambled.size() / 2; i + 4 < scrambled.size(); i += 2) {
        scrambled[i] = 0xFF;
        scrambled[i + 1] = 0xD3;
    }
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'},
        std::vector<std::uint8_t>(good.begin(), good.begin() + 2),               // start marker only
        std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 3), // cut in the scan
        std::vector<std::uint8_t>(good.begin(), good.end() - 2),                 // no end marker
        scrambled,
        withDeclaredSize(good, 0, 90),
    };
    JPEGDecoder decoder;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(decoder.decode(bad[i]), JPEGDecodeError);
        const ImageRef next = decoder.decode(good);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->width, 160);
    }
}
