/*
 * Opens the system log once, before the first line; passing "%s" keeps percent signs in a line
 * literal.
 */
#include "model/SystemLog.h"

#include <mutex>
#include <syslog.h>

namespace velmora {

void logToSystem(const std::string& line, SystemLogPriority priority) {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("Velmora", LOG_PID, LOG_USER); });
    ::syslog(priority == SystemLogPriority::error ? LOG_ERR : LOG_INFO, "%s", line.c_str());
}

} // namespace velmora
