#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>

namespace velmora::bench {

// A part of a benchmark in a forked child process, so that its memory, descriptors, limits and
// processor time are its own and not the measured process's. Fork it before any thread starts.
// The child runs `body(handOver)`; handOver(value) gives the parent one plain value, then keeps the
// child (and whatever body holds) alive until the parent's object goes.
template <typename Value> class ChildProcess {
    static_assert(std::is_trivially_copyable_v<Value>);

public:
    template <typename Body> explicit ChildProcess(Body body) {
        int ready[2], stop[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(stop) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            body([&](const Value& value) {
                (void)!::write(ready[1], &value, sizeof value);
                char byte;
                (void)!::read(stop[0], &byte, 1); // until the parent closes its end
            });
            std::_Exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        Value value;
        if (pid_ > 0 && ::read(ready[0], &value, sizeof value) == sizeof value)
            value_ = value;
        ::close(ready[0]);
    }
    ~ChildProcess() {
        if (stop_ >= 0)
            ::close(stop_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // What the child handed over; none when it ended, or could not start, without doing so.
    const std::optional<Value>& value() const { return value_; }

    // Processor time the child has used so far (user and system), in seconds.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.empty())
            return 0;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::stod(field);
        return ticks / double(::sysconf(_SC_CLK_TCK));
    }

    // The child's resident memory, in megabytes; 0 once it ended.
    double residentMegabytes() const {
        std::ifstream statm("/proc/" + std::to_string(pid_) + "/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    std::optional<Value> value_;
};

} // namespace velmora::bench
