#pragma once

#include "model/CameraModel.h"
#include "session/CameraSnapshot.h"
#include "storage/CameraConfig.h"
#include "views/Waiting.h"

#include <QPointF>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace velmora::test {

// A simulated camera's settings record with the default dials and no zones.
CameraConfig simulatedConfig(const std::string& name = "Test camera");

// A camera model on the simulated camera, with passwords kept in memory (no keyring) and no network
// camera factory. Not connected.
std::shared_ptr<CameraModel> makeCamera(CameraConfig config = simulatedConfig());

// Runs the event loop until `condition` holds or `timeout` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Sends mouse events as a user's drag would: a press at `from`, moves in `steps` towards `to`, a
// release there, with the keyboard modifiers held throughout. Positions in the widget.
void mouseDrag(QWidget* widget, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               int steps = 4);
// A press and release at one point.
void mouseClick(QWidget* widget, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace velmora::test
