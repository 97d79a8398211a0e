// The fake network camera as a program of its own, for the tests that drive the real application
// from outside: it serves the given pictures (any format OpenCV reads, sent as JPEG) as the
// camera's Motion-JPEG video on a free loopback port, prints that port on a line of its own, and
// runs until its standard input closes.
//
// Usage: velmora_fake_camera_server PICTURE...
#include "support/FakeCamera.h"

#include <opencv2/imgcodecs.hpp>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " PICTURE...\n";
        return 2;
    }
    std::vector<std::string> jpegs;
    for (int i = 1; i < argc; ++i) {
        const cv::Mat picture = cv::imread(argv[i], cv::IMREAD_COLOR);
        std::vector<unsigned char> bytes;
        if (picture.empty() || !cv::imencode(".jpg", picture, bytes)) {
            std::cerr << "cannot read the picture " << argv[i] << "\n";
            return 1;
        }
        jpegs.emplace_back(bytes.begin(), bytes.end());
    }
    velmora::test::FakeCamera camera;
    camera.setVideo(std::move(jpegs), 10);
    std::cout << camera.port() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
