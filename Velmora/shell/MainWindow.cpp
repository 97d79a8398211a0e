#include "shell/MainWindow.h"

#include <QGridLayout>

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

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (onAppear_)
        onAppear_();
}

} // namespace velmora
