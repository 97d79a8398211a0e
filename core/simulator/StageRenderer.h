#pragma once

#include "simulator/SimCanvas.h"
#include "tracking/Image.h"
#include "tracking/Rect.h"
#include "tracking/SimRenderOptions.h"

#include <string>

namespace velmora {

class SimWorld;

// Draws the stage as the world's camera sees it into a picture of the given size: background,
// floor, wall markers, presenter, then the pulpit on top. Written once for any canvas.
void drawStage(const SimWorld& world, const SimRenderOptions& options, Size size, SimCanvas& canvas);

// The stage as a picture of the size truncated to whole pixels (drawn at the unrounded size); null
// when no picture of that size can be made, such as below one pixel or not finite.
ImageRef renderStageImage(const SimWorld& world, const SimRenderOptions& options, Size size);

// The stage as a standalone SVG document.
std::string renderStageSVG(const SimWorld& world, const SimRenderOptions& options, Size size);

} // namespace velmora
