#pragma once

#include "async/Stream.h"
#include "tracking/DetectionFrame.h"

namespace velmora {

// A source of analysed video frames. Implemented by the same objects as PTZTransport.
class DetectionSource {
public:
    virtual ~DetectionSource() = default;
    // A new stream of frames with the people found in them; its end closes the connection.
    virtual async::Stream<DetectionFrame> frames() = 0;
};

} // namespace velmora
