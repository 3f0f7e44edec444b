// The editor's run loop driven by the host's idle calls: each idle() serves the readable
// descriptors and fires the timers that are due. A timer faster than the host's idle rate
// fires once per call, so the frame clock runs at the slower of the two. [UI thread]
#pragma once

#include "view/RunLoop.h"

#include <chrono>
#include <vector>

namespace corvane::lv2 {

class IdleRunLoop final : public view::RunLoop {
public:
    using Clock = std::chrono::steady_clock;

    bool watch(int fd, Watcher* watcher) override;
    void unwatch(Watcher* watcher) override;
    bool startTimer(Timer* timer, unsigned intervalMs) override;
    void stopTimer(Timer* timer) override;

    void idle(Clock::time_point now = Clock::now());
    size_t timerCount() const { return timers_.size(); }

private:
    struct Watch {
        int fd;
        Watcher* watcher;
    };
    struct Due {
        Timer* timer;
        Clock::duration interval;
        Clock::time_point due;
    };
    std::vector<Watch> watches_;
    std::vector<Due> timers_;
};

}  // namespace corvane::lv2
