#pragma once

#include <QApplication>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QTemporaryDir;

namespace velmora::test {

// One QApplication for the whole program, on the offscreen platform the test environment selects,
// and QSettings pointed into a temporary folder so that no test reads or writes the user's. Each
// test program registers one, configured for what its tests reach.
class QtEnvironment : public ::testing::Environment {
public:
    struct Options {
        const char* program = "velmora_tests";
        // HOME and XDG_CONFIG_HOME in the temporary folder too, for code that finds its files there.
        bool homeInFolder = false;
        // No proxy: every request a test makes goes straight to the loopback server it started.
        bool noProxy = false;
        // Numbers are shown in the user's locale: the tests pick one, whatever the machine's is.
        bool fixedLocale = false;
    };

    explicit QtEnvironment(Options options);
    ~QtEnvironment() override;

    void SetUp() override;
    void TearDown() override;

private:
    Options options_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QApplication> app_;
};

// The folder that holds this test program's QSettings files (a fresh temporary folder per run).
QString settingsFolder();

// Lets queued events and deferred deletions run (each program defines it for its own tests).
void processEvents();

} // namespace velmora::test
