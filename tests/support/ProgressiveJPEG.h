#pragma once

#include <string>

namespace velmora::test {

// Colour gradients of width × height pixels as a progressive JPEG in `scans` scans (2 to 190): the
// DC coefficients of the three components in the first, then each component's 63 AC coefficients
// in bands of about equal width, each band a scan of its own. A picture that decodes, however
// many scans it takes: the cost a hostile camera can put on the decoder.
std::string progressiveJPEG(int width, int height, int scans);

} // namespace velmora::test
