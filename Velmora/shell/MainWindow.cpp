#include "shell/MainWindow.h"

namespace velmora {

MainWindow::MainWindow(QWidget* content, std::function<void()> onAppear, QWidget* parent)
    : QMainWindow(parent), onAppear_(std::move(onAppear)) {
    content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    setCentralWidget(content);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (onAppear_)
        onAppear_();
}

} // namespace velmora
