#pragma once

#include <QString>

#include <functional>

namespace velmora {

// Opens one of the application's windows by its identifier ("main", "quick-start",
// "troubleshooter", "settings"): the open one is brought forward, a closed one is made.
using OpenWindow = std::function<void(const QString& identifier)>;

} // namespace velmora
