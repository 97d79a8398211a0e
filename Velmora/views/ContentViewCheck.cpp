/*
 * Takes the running application through a fixed list of steps, then saves a screenshot and reports
 * the result. A timer calls poll, which runs the current step's test until it holds, then its
 * action if it has one, and goes on to the next; a step that overruns its limit fails the check.
 * The order of the steps matters, since later ones use the view, the frame count and the picture
 * that earlier ones stored. Success and failure both end in finish, which stops the timer and
 * closes the window.
 */
#include "views/ContentViewCheck.h"

#include "model/CameraModel.h"
#include "views/CameraDetailView.h"
#include "views/CameraRow.h"
#include "views/ContentView.h"
#include "views/PreviewView.h"
#include "widgets/Switch.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>

#include <cstdio>
#include <memory>

namespace velmora {

namespace {

// The row of the selected camera, if the list shows it.
CameraRow* selectedRow(ContentView* view) {
    const auto camera = view->selectedCamera();
    for (int i = 0; camera && i < view->cameraList()->count(); ++i) {
        if (CameraRow* row = view->row(i); row && row->camera() == camera)
            return row;
    }
    return nullptr;
}

// Both events are sent straight to the widget and handled before this returns, so the mouse
// pointer does not move and the window needs no focus.
void click(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // On release the button that went up is named, but none is held any more, which is how Qt
    // describes a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

} // namespace

ContentViewCheck::ContentViewCheck(QString screenshot, QObject* parent)
    : QObject(parent), screenshot_(std::move(screenshot)) {
    // No camera once the window has gone: a snapshot may still arrive while the application stops.
    auto camera = [this] { return view_ ? view_->selectedCamera() : nullptr; };
    // One image shared by two steps: the first stores a grab of the preview in it and the next
    // compares against it. The lambdas hold shares, as they outlive this constructor.
    auto picture = std::make_shared<QImage>();

    steps_ = {
        {"the main window showing the camera list",
         [this] {
             QWidget* window = mainWindow();
             if (!window)
                 return false;
             view_ = window->findChild<ContentView*>();
             return !view_.isNull();
         },
         {}},
        {"the selected camera's detail on screen",
         [this, camera] {
             // Model, detail and list must agree: the detail shows the selected camera, and that
             // camera's row is also the list's current one.
             const auto selected = camera();
             CameraDetailView* detail = view_->detail();
             return view_->isVisible() && selected && detail && detail->camera() == selected &&
                    detail->isVisible() && selectedRow(view_) && view_->cameraList()->currentRow() >= 0 &&
                    view_->row(view_->cameraList()->currentRow()) == selectedRow(view_);
         },
         [this, camera] {
             // Frames are recorded only from here on, by the address of the snapshot's image; a
             // snapshot without an image is passed over.
             report(QStringLiteral("selected: ") + QString::fromStdString(camera()->config().name));
             report(QStringLiteral("window title: ") + view_->window()->windowTitle());
             connect(camera().get(), &CameraModel::snapshotChanged, this, [this, camera] {
                 if (const auto selected = camera(); selected && selected->snapshot().image)
                     frames_.insert(selected->snapshot().image.get());
             });
         }},
        {"the camera connected", [camera] { return camera()->connection() == ConnectionStatus::connected; },
         [] { report(QStringLiteral("connected")); }},
        {"video frames arriving",
         [this] { return frames_.size() >= 3 && view_->detail()->preview()->noVideoText().isEmpty(); },
         [this, picture] {
             // Keeps what the preview shows now. The next step waits for a grab that differs, so
             // it tests the drawn picture and not just the arrival of data.
             report(QStringLiteral("frames received: ") + QString::number(frames_.size()));
             *picture = view_->detail()->preview()->grab().toImage();
         }},
        {"the picture on screen changing",
         [this, picture] { return view_->detail()->preview()->grab().toImage() != *picture; },
         [] { report(QStringLiteral("picture updated")); }},
        {"the row's tracking switch enabled",
         [this] {
             CameraRow* row = selectedRow(view_);
             return row && row->trackingSwitch()->isEnabled();
         },
         [this] {
             // The row is not tested again: the step's own test found it a moment ago, and no
             // events were handled in between.
             Switch* toggle = selectedRow(view_)->trackingSwitch();
             click(toggle, toggle->trackRect().center());
         }},
        {"tracking switched on from the camera row",
         [this, camera] {
             // Checks both ends of the click: it reached the model, and the model's state came
             // back to the switch.
             CameraRow* row = selectedRow(view_);
             return camera()->isTracking() && row && row->trackingSwitch()->isChecked();
         },
         [this] {
             report(QStringLiteral("tracking on"));
             // With 20 frames counted so far, the last step waits until there are 35.
             framesBeforeShot_ = frames_.size() + 15;
         }},
        // About a second of tracking, so that the screenshot shows it at work.
        {"frames while tracking", [this] { return frames_.size() >= framesBeforeShot_; }, {}},
    };

    stepStarted_ = std::chrono::steady_clock::now();
    // Between ticks the event loop runs freely, so the application goes on working while a step
    // waits.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &ContentViewCheck::poll);
    timer_.start();
    report(QStringLiteral("scripted check started"));
}

void ContentViewCheck::poll() {
    const auto now = std::chrono::steady_clock::now();
    if (!windowSeen_ && mainWindow()) {
        windowSeen_ = true;
        windowShown_ = now;
    }
    // Steps whose tests already hold pass one after another within a single tick; the first that
    // does not hold ends the tick.
    while (step_ < steps_.size()) {
        Step& step = steps_[step_];
        if (!step.done()) {
            // A main window that shows something else never gets the camera list.
            const bool noContent = step_ == 0 && windowSeen_ && now - windowShown_ > contentLimit;
            // Two clocks: contentLimit runs from the window's first appearance and counts for the
            // first step only, while stepLimit runs from the start of the current step.
            if (noContent || now - stepStarted_ > stepLimit)
                finish(false, QString::fromUtf8(step.name));
            return;
        }
        if (step.then)
            step.then();
        ++step_;
        // Read anew and not taken from the start of the tick, so the time an action took is not
        // charged to the next step.
        stepStarted_ = std::chrono::steady_clock::now();
    }
    finish(true, QString());
}

QWidget* ContentViewCheck::mainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("main") && window->isVisible())
            return window;
    }
    return nullptr;
}

void ContentViewCheck::finish(bool passed, const QString& failedStep) {
    timer_.stop();
    // If the first step fails there is no view yet, but a main window showing something else is
    // still captured.
    QWidget* window = view_ ? view_->window() : mainWindow();
    if (!window) {
        report(QStringLiteral("scripted check failed: ") + failedStep);
        QCoreApplication::exit(1);
        return;
    }
    const QImage shot = window->grab().toImage();
    // Saving an image does not create missing folders. A screenshot that cannot be written is
    // reported but does not change the result.
    QDir().mkpath(QFileInfo(screenshot_).absolutePath());
    if (shot.save(screenshot_, "PNG"))
        report(QStringLiteral("screenshot: ") + screenshot_ + QStringLiteral(" ") +
               QString::number(shot.width()) + QStringLiteral("x") + QString::number(shot.height()));
    else
        report(QStringLiteral("screenshot could not be written: ") + screenshot_);
    report(passed ? QStringLiteral("scripted check passed")
                  : QStringLiteral("scripted check failed: ") + failedStep);
    // Closing the last window quits the application in order.
    window->close();
}

// Flushed line by line, so that what was reported is out even if the process ends abruptly.
void ContentViewCheck::report(const QString& line) {
    std::fprintf(stderr, "velmora check: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace velmora
