#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace velmora::test {

// The folder that holds this program's QSettings files and any files a test writes: a fresh
// temporary folder per run, also used as HOME and XDG_CONFIG_HOME so nothing of the user's is read.
QString scratchFolder();

// Lets queued events and deferred deletions run.
void processEvents();

// Runs the event loop until `condition` holds or `timeout` passes; returns the condition's value.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace velmora::test
