#pragma once

#include "widgets/OpenWindow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace velmora {

// The application's windows by identifier. Each identifier has at most one window: opening it
// brings the open one forward, or makes a new one with the scene's factory, at the default size the
// first time and at its last size afterwards. A closed window is deleted; its content starts afresh
// the next time it opens.
class WindowRegistry : public QObject {
    Q_OBJECT
public:
    struct Scene {
        QString title;
        QSize defaultSize;              // empty: the content's own size
        std::function<QWidget*()> make; // a new top-level widget
    };

    explicit WindowRegistry(QObject* parent = nullptr);
    ~WindowRegistry() override;

    void addScene(const QString& identifier, Scene scene);

    // Shows the window and returns it; nullptr for an unknown identifier.
    QWidget* open(const QString& identifier);
    // The open window, or nullptr.
    QWidget* window(const QString& identifier) const;
    // Every open window, in no particular order.
    QList<QWidget*> windows() const;

    // An open-window action bound to this registry.
    OpenWindow opener();

Q_SIGNALS:
    void windowCreated(const QString& identifier, QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        Scene scene;
        QPointer<QWidget> window;
        QSize lastSize;
    };
    QHash<QString, Entry> entries_;
};

} // namespace velmora
