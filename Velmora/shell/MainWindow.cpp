#include "shell/MainWindow.h"

#include <QGridLayout>
#include <QLayout>
#include <QScreen>

namespace velmora {

MainWindow::MainWindow(QWidget* content, std::function<void()> onAppear, QWidget* parent)
    : QMainWindow(parent), content_(content), onAppear_(std::move(onAppear)) {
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

QSize MainWindow::firstSize(QSize preferred, QSize minimum, const QRect& available) {
    const QSize room = (available.size() - frameAllowance).expandedTo(QSize(0, 0));
    return preferred.boundedTo(room).expandedTo(minimum);
}

void MainWindow::setVisible(bool visible) {
    // Qt would open an unsized window at its preferred size cut to two thirds of the screen and
    // then grown to its least size, which on a small screen can run past the screen's edges.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Resized)) {
        if (QLayout* whole = layout())
            whole->activate();
        if (const QScreen* shown = screen())
            resize(firstSize(sizeHint(), minimumSize(), shown->availableGeometry()));
    }
    QMainWindow::setVisible(visible);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (onAppear_)
        onAppear_();
}

} // namespace velmora
