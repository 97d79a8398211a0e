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

} // namespace velmora::test
