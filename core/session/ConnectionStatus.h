/*
 * Three exclusive connection states; value-initialising one gives disconnected, the first
 * enumerator.
 */
#pragma once

namespace velmora {

enum class ConnectionStatus { disconnected, connecting, connected };

} // namespace velmora
