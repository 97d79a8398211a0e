#include "detection/PersonDetectorInput.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

constexpr int inputLongSide = 256;
constexpr int inputMultiple = 32;
constexpr float toUnit = 1.0f / 127.5f;

// The scaling buffers of the thread that fills an input: the detection workers fill the inputs of
// every camera, so they are kept per worker rather than per camera.
struct Scratch {
    cv::Mat scaled;
    std::vector<std::uint16_t> rowSums;
};

Scratch& scratch() {
    thread_local Scratch buffers;
    return buffers;
}

// A picture shrunk by a whole factor (a 1280 × 720 camera to the networks' 256 × 144, a tile to
// half) is the mean of each factor × factor block, as an area resize gives, in one pass over the
// picture's rows into the input: a quarter of the time of resizing first and converting after.
bool fillByBlocks(const cv::Mat& source, const PersonDetectorInput& size, std::vector<std::uint16_t>& rowSums,
                  std::span<float> input) {
    const int factor = source.cols / size.contentWidth;
    // Up to 16 rows of 255 add up within 16 bits.
    if (factor < 2 || factor > 16 || source.cols != factor * size.contentWidth ||
        source.rows != factor * size.contentHeight)
        return false;
    const std::size_t rowValues = static_cast<std::size_t>(source.cols) * 4;
    rowSums.resize(rowValues);
    const float scale = toUnit / static_cast<float>(factor * factor);
    float* out = input.data();
    for (int y = 0; y < size.contentHeight; ++y) {
        std::uint16_t* sums = rowSums.data();
        const std::uint8_t* first = source.ptr<std::uint8_t>(y * factor);
        for (std::size_t i = 0; i < rowValues; ++i)
            sums[i] = first[i];
        for (int r = 1; r < factor; ++r) {
            const std::uint8_t* row = source.ptr<std::uint8_t>(y * factor + r);
            for (std::size_t i = 0; i < rowValues; ++i)
                sums[i] = static_cast<std::uint16_t>(sums[i] + row[i]);
        }
        // A pixel's four column sums (B, G, R, A) lie side by side in one 64-bit word, and adding the
        // words adds all four at once: no block's sum (at most 16 × 16 × 255) carries out of its
        // 16 bits (the words are little-endian, as the picture is). A third of the loads and adds of
        // summing each channel on its own.
        const auto* words = reinterpret_cast<const unsigned char*>(sums);
        for (int x = 0; x < size.contentWidth; ++x, out += 3) {
            std::uint64_t block = 0;
            for (int k = 0; k < factor; ++k) {
                std::uint64_t word;
                std::memcpy(&word, words + (static_cast<std::size_t>(x) * factor + k) * sizeof word,
                            sizeof word);
                block += word;
            }
            out[0] = static_cast<float>((block >> 32) & 0xffff) * scale - 1.0f;
            out[1] = static_cast<float>((block >> 16) & 0xffff) * scale - 1.0f;
            out[2] = static_cast<float>(block & 0xffff) * scale - 1.0f;
        }
        const std::size_t rest = static_cast<std::size_t>(size.width - size.contentWidth) * 3;
        std::fill_n(out, rest, -1.0f);
        out += rest;
    }
    std::fill(out, input.data() + input.size(), -1.0f);
    return true;
}

} // namespace

PersonDetectorInput PersonDetectorInput::forArea(int width, int height) {
    const double scale = static_cast<double>(inputLongSide) / std::max(width, height);
    const int contentWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int contentHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    return PersonDetectorInput{contentWidth, contentHeight,
                               (contentWidth + inputMultiple - 1) / inputMultiple * inputMultiple,
                               (contentHeight + inputMultiple - 1) / inputMultiple * inputMultiple};
}

PersonDetectorInput PersonDetectorInput::forAreaWithin(int width, int height,
                                                       const PersonDetectorInput& whole) {
    PersonDetectorInput input = forArea(width, height);
    if (input.contentWidth > whole.width || input.contentHeight > whole.height) {
        const double scale =
            std::min({static_cast<double>(inputLongSide) / std::max(width, height),
                      static_cast<double>(whole.width) / width, static_cast<double>(whole.height) / height});
        input.contentWidth = std::clamp(static_cast<int>(std::lround(width * scale)), 1, whole.width);
        input.contentHeight = std::clamp(static_cast<int>(std::lround(height * scale)), 1, whole.height);
    }
    input.width = whole.width;
    input.height = whole.height;
    return input;
}

void PersonDetectorInput::fill(const Image& image, const Area& area, std::span<float> input) const {
    const cv::Mat picture(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()),
                          static_cast<std::size_t>(image.bytesPerRow));
    const cv::Mat source = picture(cv::Rect(area.x, area.y, area.width, area.height));
    Scratch& buffers = scratch();
    if (fillByBlocks(source, *this, buffers.rowSums, input))
        return;
    const bool shrinking = contentWidth < source.cols;
    cv::resize(source, buffers.scaled, cv::Size(contentWidth, contentHeight), 0, 0,
               shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    float* out = input.data();
    for (int y = 0; y < contentHeight; ++y) {
        const std::uint8_t* px = buffers.scaled.ptr<std::uint8_t>(y); // B, G, R, A
        for (int x = 0; x < contentWidth; ++x, px += 4, out += 3) {
            out[0] = px[2] * toUnit - 1.0f;
            out[1] = px[1] * toUnit - 1.0f;
            out[2] = px[0] * toUnit - 1.0f;
        }
        const std::size_t rest = static_cast<std::size_t>(width - contentWidth) * 3;
        std::fill_n(out, rest, -1.0f);
        out += rest;
    }
    std::fill(out, input.data() + input.size(), -1.0f);
}

void PersonDetectorInput::fillMosaic(const Image& image, std::span<const Cell> cells,
                                     std::span<float> input) const {
    std::fill(input.begin(), input.end(), -1.0f);
    const cv::Mat picture(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.pixels.data()),
                          static_cast<std::size_t>(image.bytesPerRow));
    Scratch& buffers = scratch();
    for (const Cell& cell : cells) {
        const cv::Mat source = picture(cv::Rect(cell.area.x, cell.area.y, cell.area.width, cell.area.height));
        const bool shrinking = cell.width < source.cols;
        cv::resize(source, buffers.scaled, cv::Size(cell.width, cell.height), 0, 0,
                   shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        for (int y = 0; y < cell.height; ++y) {
            const std::uint8_t* px = buffers.scaled.ptr<std::uint8_t>(y); // B, G, R, A
            float* out = input.data() + (static_cast<std::size_t>(cell.y + y) * width + cell.x) * 3;
            for (int x = 0; x < cell.width; ++x, px += 4, out += 3) {
                out[0] = px[2] * toUnit - 1.0f;
                out[1] = px[1] * toUnit - 1.0f;
                out[2] = px[0] * toUnit - 1.0f;
            }
        }
    }
}

} // namespace velmora
