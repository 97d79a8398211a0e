/*
 * Encodes a generated RGB gradient with libjpeg under a scan script of its own, so the caller
 * decides how many scans the progressive picture takes. The script is worked out first, the rows
 * are then fed in one by one, and the finished bytes are copied from libjpeg's memory buffer into
 * the returned string.
 */
#include "support/ProgressiveJPEG.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace velmora::test {

std::string progressiveJPEG(int width, int height, int scans) {
    constexpr int components = 3, acCoefficients = 63;
    if (scans < 2 || scans > 1 + components * acCoefficients)
        throw std::invalid_argument("a progressive picture takes 2 to 190 scans");
    std::vector<jpeg_scan_info> script;
    script.push_back({components, {0, 1, 2, 0}, 0, 0, 0, 0});
    const int bands = scans - 1;
    for (int c = 0; c < components; ++c) {
        // The remainder goes to the first components: 8 bands become 3, 3 and 2. With 2 scans
        // there is a single band, so components 1 and 2 send their DC coefficients only.
        const int own = bands / components + (c < bands % components ? 1 : 0);
        for (int band = 0; band < own; ++band) {
            // Integer division makes neighbouring bands meet without gap or overlap: own = 2 gives
            // 1 to 31 and 32 to 63.
            const int first = 1 + band * acCoefficients / own;
            const int last = (band + 1) * acCoefficients / own;
            script.push_back({1, {c, 0, 0, 0}, first, last, 0, 0});
        }
    }

    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &out, &size);
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = components;
    compress.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 90, TRUE);
    // Must follow jpeg_set_defaults, which clears the scan script. libjpeg keeps only the pointer,
    // so script has to live until compression ends.
    compress.scan_info = script.data();
    compress.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&compress, TRUE);
    // Smooth colour gradients: a large picture in a small file, as a hostile camera would send it.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
    while (compress.next_scanline < compress.image_height) {
        const long long y = compress.next_scanline;
        for (long long x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
            row[3 * x + 2] = static_cast<std::uint8_t>((x + y) * 255 / (width + height));
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    // jpeg_mem_dest was given a null buffer, so libjpeg allocated this one with malloc and leaves
    // freeing it to the caller.
    std::free(out);
    return jpeg;
}

} // namespace velmora::test
