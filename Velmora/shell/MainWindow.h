#pragma once

#include <QMainWindow>

#include <functional>

namespace velmora {

// The main window ("main"): the main content with the application's menus. Each time it comes on
// screen it calls `onAppear` (which hands the application model to the delegate).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 980;
    static constexpr int minimumContentHeight = 620;
    // Room left on the screen for the frame and title bar a window manager puts around the window;
    // they are not known before the window is first shown.
    static constexpr QSize frameAllowance{16, 48};

    MainWindow(QWidget* content, std::function<void()> onAppear, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

    // The size the window opens with when nobody chose one: the size it prefers, within the
    // screen's available area less the frame allowance, but never under its least size.
    static QSize firstSize(QSize preferred, QSize minimum, const QRect& available);

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* content_;
    std::function<void()> onAppear_;
};

} // namespace velmora
