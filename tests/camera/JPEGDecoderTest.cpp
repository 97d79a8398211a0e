#include "camera/JPEGDecoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace velmora;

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

// The same picture with the frame header claiming another size.
std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> jpeg, int width, int height) {
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF &&
            jpeg[i + 1] == 0xC0) { // baseline frame header: length, precision, height, width
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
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

TEST(JPEGDecoder, RefusesHugeDeclaredSizesBeforeAllocating) {
    const auto small = makeJPEG(32, 16);
    struct Case {
        int width, height;
    };
    JPEGDecoder decoder;
    for (const Case c : {Case{65500, 65500}, Case{8193, 16}, Case{16, 8193}, Case{8192, 8192}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        try {
            decoder.decode(withDeclaredSize(small, c.width, c.height));
            ADD_FAILURE() << "decoded";
        } catch (const JPEGDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
        }
    }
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
