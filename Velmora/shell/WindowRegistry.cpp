/*
 * Makes windows on demand from registered scenes and remembers each one's size when it closes. An
 * entry outlives its window: deletion clears the guarded pointer, and the next open() builds a new
 * window at the remembered size.
 */
#include "shell/WindowRegistry.h"

#include <QEvent>

namespace velmora {

WindowRegistry::WindowRegistry(QObject* parent) : QObject(parent) {}

WindowRegistry::~WindowRegistry() {
    // Windows still open are not deleted here; the registry only stops watching them.
    for (auto& entry : entries_) {
        if (entry.window)
            entry.window->removeEventFilter(this);
    }
}

void WindowRegistry::addScene(const QString& identifier, Scene scene) {
    // Adding a known identifier again replaces its scene but keeps its open window and last size.
    entries_[identifier].scene = std::move(scene);
}

QWidget* WindowRegistry::open(const QString& identifier) {
    auto found = entries_.find(identifier);
    if (found == entries_.end())
        return nullptr;
    // Refers into the hash, so the factory and windowCreated slots must not add scenes.
    Entry& entry = *found;
    if (!entry.window) {
        QWidget* window = entry.scene.make();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(identifier);
        if (!entry.scene.title.isEmpty())
            window->setWindowTitle(entry.scene.title);
        const QSize size = entry.lastSize.isValid() ? entry.lastSize : entry.scene.defaultSize;
        if (size.isValid())
            window->resize(size.expandedTo(window->minimumSize()));
        window->installEventFilter(this);
        entry.window = window;
        // Emitted before showing but after the entry is filled, so a slot can move the window and
        // window() already finds it.
        Q_EMIT windowCreated(identifier, window);
    }
    QWidget* window = entry.window;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* WindowRegistry::window(const QString& identifier) const {
    auto found = entries_.find(identifier);
    return found == entries_.end() ? nullptr : found->window.data();
}

QList<QWidget*> WindowRegistry::windows() const {
    QList<QWidget*> open;
    for (const auto& entry : entries_) {
        if (entry.window)
            open.append(entry.window);
    }
    return open;
}

OpenWindow WindowRegistry::opener() {
    QPointer<WindowRegistry> self(this);
    return [self](const QString& identifier) {
        if (self)
            self->open(identifier);
    };
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event) {
    // Last chance to read the size before the window is deleted.
    if (event->type() == QEvent::Close) {
        for (auto& entry : entries_) {
            if (entry.window == watched)
                entry.lastSize = entry.window->size();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmora
