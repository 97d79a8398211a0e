#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace velmora::test {

// The child of `parent`, at any depth, of type T with that object name. The windows' tests reach
// the parts of a view by name, as the real program's scripts do. A part that is missing fails the
// test at once with its name (gtest reports the exception), instead of a crash on a null pointer
// further on.
template <typename T> T* namedChild(const QObject* parent, const QString& name) {
    T* found = parent->findChild<T*>(name);
    if (!found)
        throw std::runtime_error("no " + std::string(T::staticMetaObject.className()) + " named \"" +
                                 name.toStdString() + "\" in " + parent->metaObject()->className());
    return found;
}

} // namespace velmora::test
