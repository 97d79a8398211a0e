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

    MainWindow(QWidget* content, std::function<void()> onAppear, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* content_;
    std::function<void()> onAppear_;
};

} // namespace velmora
