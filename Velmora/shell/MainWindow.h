#pragma once

#include <QMainWindow>
#include <QMargins>

#include <functional>

namespace velmora {

class Preferences;

// The main window ("main"): the main content with the application's menus. Each time it comes on
// screen it calls `onAppear` (which hands the application model to the delegate).
//
// It opens where it was left, as large as it was, kept in the window preferences; a place that is
// no longer on the screen now at hand gives way to one that is.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 980;
    static constexpr int minimumContentHeight = 620;
    // Room left on the screen for the frame a window manager puts around the window: the title bar
    // above, thin borders at the other sides. The frame is not known before the window is first
    // shown, and a window placed by its client area must leave the title bar room on the screen,
    // or it can no longer be dragged.
    static constexpr QMargins frameAllowance{8, 40, 8, 8};

    MainWindow(QWidget* content, std::function<void()> onAppear, Preferences* preferences = nullptr,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    QWidget* content() const { return content_; }

    // The size the window opens with when nobody chose one: the size it prefers, within the
    // screen's available area less the frame allowance, but never under its least size.
    static QSize firstSize(QSize preferred, QSize minimum, const QRect& available);
    // Where a window left at `saved` (its client area) opens on a screen whose free area is
    // `available`: as large as it was but no larger than the room there (never under its least
    // size), and moved inside with its frame.
    static QRect restoredGeometry(const QRect& saved, QSize minimum, const QRect& available);

    // Keeps the window's place and size in the preferences.
    void rememberGeometry();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* content_;
    Preferences* preferences_;
    bool shown_ = false;
    std::function<void()> onAppear_;
};

} // namespace velmora
