#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <set>
#include <vector>

class QWidget;

namespace velmora {

class ContentView;

// A scripted check of the running application, for its end-to-end test under a virtual display.
// It starts with the application when the environment variable below names a PNG file, and does
// nothing otherwise. It waits until the main window shows the camera list with the selected
// camera's detail, the camera connects and its picture updates, switches tracking on with the
// camera row's switch, writes a screenshot of the main window to that file and closes the window,
// which quits the application in order. Each step is reported on standard error, the last line
// being "scripted check passed" or "scripted check failed: " and the step that did not come about
// in time.
class ContentViewCheck : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "VELMORA_SCRIPTED_CHECK";
    static constexpr std::chrono::seconds stepLimit{90};
    // How long a shown main window may go without the camera list.
    static constexpr std::chrono::seconds contentLimit{20};

    explicit ContentViewCheck(QString screenshot, QObject* parent = nullptr);

private:
    struct Step {
        const char* name;
        std::function<bool()> done;
        std::function<void()> then;
    };

    void poll();
    void finish(bool passed, const QString& failedStep);
    // The application's main window, once it is on screen.
    static QWidget* mainWindow();
    static void report(const QString& line);

    QPointer<ContentView> view_;
    QString screenshot_;
    QTimer timer_;
    std::vector<Step> steps_;
    std::size_t step_ = 0;
    std::chrono::steady_clock::time_point stepStarted_;
    std::chrono::steady_clock::time_point windowShown_;
    bool windowSeen_ = false;
    std::set<const void*> frames_;
    std::size_t framesBeforeShot_ = 0;
};

} // namespace velmora
