#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

namespace velmora::test {

// A JPEG of one grey, `width` × `height`: a picture that decodes, with nobody in it.
inline std::string plainJPEG(int width, int height) {
    std::vector<unsigned char> bgra(static_cast<std::size_t>(width) * height * 4, 128);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, bgra.data(), width, 0, height, TJPF_BGRA, &out, &size, TJSAMP_420, 90, 0),
              0);
    tjDestroy(handle);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    return jpeg;
}

// The same picture with its frame header (baseline or progressive) claiming another size: a
// header the decoder reads before it takes any memory for the pixels.
template <typename Bytes> Bytes withDeclaredSize(Bytes jpeg, int width, int height) {
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // The frame header: length, precision, height, width.
            jpeg[i + 5] = static_cast<typename Bytes::value_type>(height >> 8);
            jpeg[i + 6] = static_cast<typename Bytes::value_type>(height & 0xFF);
            jpeg[i + 7] = static_cast<typename Bytes::value_type>(width >> 8);
            jpeg[i + 8] = static_cast<typename Bytes::value_type>(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

} // namespace velmora::test
