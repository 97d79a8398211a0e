#pragma once

#include <QApplication>
#include <QString>

namespace velmora::test {

// The folder that holds this test program's QSettings files (a fresh temporary folder per run).
QString settingsFolder();

// Lets queued events and deferred deletions run.
void processEvents();

} // namespace velmora::test
