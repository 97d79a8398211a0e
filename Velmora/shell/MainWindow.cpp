#include "shell/MainWindow.h"

#include "viewstate/Preferences.h"

#include <QGuiApplication>

#include <QGridLayout>
#include <QLayout>
#include <QScreen>

namespace velmora {

MainWindow::MainWindow(QWidget* content, std::function<void()> onAppear, Preferences* preferences,
                       QWidget* parent)
    : QMainWindow(parent), content_(content),
      preferences_(preferences ? preferences : &Preferences::shared()), onAppear_(std::move(onAppear)) {
    // The least content size is a floor, not a fixed minimum: content that needs more room to
    // show every control whole (a wide inspector, a long bar under the picture) widens the
    // window's minimum instead of being squeezed. A spacer in the same cell as the content sets
    // the floor without overriding the content's own minimum.
    auto* frame = new QWidget(this);
    auto* cell = new QGridLayout(frame);
    cell->setContentsMargins(0, 0, 0, 0);
    cell->addItem(new QSpacerItem(minimumContentWidth, minimumContentHeight, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  0, 0);
    cell->addWidget(content, 0, 0);
    setCentralWidget(frame);
}

MainWindow::~MainWindow() {
    // Quitting ends the event loop with the window still open: it is left as it is now.
    if (shown_ && isVisible())
        rememberGeometry();
}

QRect MainWindow::restoredGeometry(const QRect& saved, QSize minimum, const QRect& available) {
    const QRect inner = available.marginsRemoved(frameAllowance);
    const QSize room = inner.size().expandedTo(QSize(0, 0));
    QRect placed(saved.topLeft(), saved.size().boundedTo(room).expandedTo(minimum));
    // Inside the free area with room for the frame all round; the top-left corner last, so that a
    // window larger than the screen keeps its title bar on it.
    placed.moveRight(std::min(placed.right(), inner.right()));
    placed.moveBottom(std::min(placed.bottom(), inner.bottom()));
    placed.moveLeft(std::max(placed.left(), inner.left()));
    placed.moveTop(std::max(placed.top(), inner.top()));
    return placed;
}

void MainWindow::rememberGeometry() {
    preferences_->setMainWindowGeometry(isMaximized() ? normalGeometry() : geometry(), isMaximized());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (shown_)
        rememberGeometry();
    QMainWindow::closeEvent(event);
}

QSize MainWindow::firstSize(QSize preferred, QSize minimum, const QRect& available) {
    const QSize room = available.marginsRemoved(frameAllowance).size().expandedTo(QSize(0, 0));
    return preferred.boundedTo(room).expandedTo(minimum);
}

void MainWindow::setVisible(bool visible) {
    // Qt would open an unsized window at its preferred size cut to two thirds of the screen and
    // then grown to its least size, which on a small screen can run past the screen's edges.
    if (visible && !isVisible() && !shown_) {
        if (QLayout* whole = layout())
            whole->activate();
        const QScreen* shown = screen();
        const QRect saved = preferences_->mainWindowGeometry();
        if (shown && saved.isValid()) {
            // The screen the window was left on, when it is still there.
            const QScreen* target = QGuiApplication::screenAt(saved.center());
            const QRect available = (target ? target : shown)->availableGeometry();
            setGeometry(restoredGeometry(saved, minimumSize(), available));
            if (preferences_->mainWindowMaximized())
                setWindowState(windowState() | Qt::WindowMaximized);
        } else if (shown && !testAttribute(Qt::WA_Resized)) {
            resize(firstSize(sizeHint(), minimumSize(), shown->availableGeometry()));
        }
    }
    QMainWindow::setVisible(visible);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    shown_ = true;
    if (onAppear_)
        onAppear_();
}

} // namespace velmora
