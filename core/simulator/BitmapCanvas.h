#pragma once

#include "simulator/SimCanvas.h"
#include "tracking/Image.h"

#include <memory>

namespace velmora {

// A canvas that paints into a new picture of its own, in the application's shared pixel format
// (premultiplied ARGB32, native byte order), so frames need no conversion on their way to the screen.
class BitmapCanvas final : public SimCanvas {
public:
    // Null when the picture cannot be made: a width or height below one pixel, beyond what the
    // painter supports, or more memory than there is.
    static std::unique_ptr<BitmapCanvas> create(int width, int height);
    ~BitmapCanvas() override;
    BitmapCanvas(const BitmapCanvas&) = delete;
    BitmapCanvas& operator=(const BitmapCanvas&) = delete;

    void fillRect(const Rect& rect, double red, double green, double blue) override;
    void fillRoundedRect(const Rect& rect, double cornerRadius, double red, double green,
                         double blue) override;
    void fillEllipse(const Rect& rect, double red, double green, double blue) override;

    // Ends the painting and hands the picture over; later fills are ignored.
    ImageRef takeImage();

private:
    struct Painter;
    explicit BitmapCanvas(std::unique_ptr<Painter> painter);
    std::unique_ptr<Painter> painter_;
};

} // namespace velmora
