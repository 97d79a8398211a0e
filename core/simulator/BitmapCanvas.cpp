#include "simulator/BitmapCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace velmora {

namespace {
// cairo keeps coordinates in 24.8 fixed point and sizes images in ints.
constexpr int maxSide = 32767;

bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// cairo would cut a component to its byte by truncation (0.10 gives 25); the byte is chosen here
// as the SVG chooses it (26), and cairo keeps an exact byte as it is.
void setColour(cairo_t* cr, double red, double green, double blue) {
    cairo_set_source_rgb(cr, colourByte(red) / 255.0, colourByte(green) / 255.0, colourByte(blue) / 255.0);
}
} // namespace

struct BitmapCanvas::Painter {
    std::shared_ptr<Image> image;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    ~Painter() { finish(); }
    void finish() {
        if (cr) {
            cairo_destroy(cr);
            cr = nullptr;
        }
        if (surface) {
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
};

std::unique_ptr<BitmapCanvas> BitmapCanvas::create(int width, int height) {
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        return nullptr;
    auto painter = std::make_unique<Painter>();
    try {
        painter->image = Image::make(width, height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride != painter->image->bytesPerRow)
        return nullptr; // ARGB32 rows are four bytes a pixel with no padding; anything else is not our format
    painter->surface = cairo_image_surface_create_for_data(painter->image->pixels.data(), CAIRO_FORMAT_ARGB32,
                                                           width, height, stride);
    if (cairo_surface_status(painter->surface) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    painter->cr = cairo_create(painter->surface);
    if (cairo_status(painter->cr) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Every fill is opaque, so replacing gives the same pixels as blending over, edges included,
    // and cairo takes faster paths for it.
    cairo_set_operator(painter->cr, CAIRO_OPERATOR_SOURCE);
    return std::unique_ptr<BitmapCanvas>(new BitmapCanvas(std::move(painter)));
}

BitmapCanvas::BitmapCanvas(std::unique_ptr<Painter> painter) : painter_(std::move(painter)) {}
BitmapCanvas::~BitmapCanvas() = default;

// Shapes with coordinates that are not finite are skipped: cairo would put the whole context into
// an error state and every later fill of the frame would be lost.
void BitmapCanvas::fillRect(const Rect& rect, double red, double green, double blue) {
    cairo_t* cr = painter_->cr;
    if (!cr || !finite(rect))
        return;
    const Rect r = rect.standardized();
    setColour(cr, red, green, blue);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
}

void BitmapCanvas::fillRoundedRect(const Rect& rect, double cornerRadius, double red, double green,
                                   double blue) {
    cairo_t* cr = painter_->cr;
    if (!cr || !finite(rect) || !std::isfinite(cornerRadius))
        return;
    const Rect r = rect.standardized();
    // A radius beyond half a side cannot round that side; it is held to the largest that can.
    const double radius = std::min({cornerRadius, r.width / 2, r.height / 2});
    if (!(radius > 0)) {
        fillRect(r, red, green, blue);
        return;
    }
    constexpr double quarter = std::numbers::pi / 2;
    setColour(cr, red, green, blue);
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -quarter, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, quarter);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

void BitmapCanvas::fillEllipse(const Rect& rect, double red, double green, double blue) {
    cairo_t* cr = painter_->cr;
    if (!cr || !finite(rect))
        return;
    const Rect r = rect.standardized();
    // A flat ellipse covers nothing, and scaling by zero would break the context.
    if (!(r.width > 0 && r.height > 0))
        return;
    setColour(cr, red, green, blue);
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.width / 2, r.height / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(cr);
    cairo_fill(cr);
}

ImageRef BitmapCanvas::takeImage() {
    painter_->finish();
    ImageRef image = std::move(painter_->image);
    painter_->image.reset();
    return image;
}

} // namespace velmora
