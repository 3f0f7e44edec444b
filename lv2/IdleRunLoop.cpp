/*
 * Keeps lists of watched descriptors and timers and serves both from idle, descriptors first.
 * Nothing happens between idle calls, and the watchers and timers are held as plain pointers, so
 * an owner must unregister one before destroying it.
 */
#include "lv2/IdleRunLoop.h"

#include <poll.h>

#include <algorithm>

namespace corvane::lv2 {

bool IdleRunLoop::watch(int fd, Watcher* watcher)
{
    if (fd < 0 || !watcher)
        return false;
    // Removing the old entry first leaves one entry per watcher, so watching again replaces its
    // descriptor.
    unwatch(watcher);
    watches_.push_back({fd, watcher});
    return true;
}

void IdleRunLoop::unwatch(Watcher* watcher)
{
    std::erase_if(watches_, [watcher](const Watch& w) { return w.watcher == watcher; });
}

bool IdleRunLoop::startTimer(Timer* timer, unsigned intervalMs)
{
    if (!timer)
        return false;
    stopTimer(timer);
    // An interval of 0 is raised to 1 ms.
    const Clock::duration interval = std::chrono::milliseconds(std::max(intervalMs, 1u));
    timers_.push_back({timer, interval, Clock::now() + interval});
    return true;
}

void IdleRunLoop::stopTimer(Timer* timer)
{
    std::erase_if(timers_, [timer](const Due& t) { return t.timer == timer; });
}

void IdleRunLoop::idle(Clock::time_point now)
{
    // Callbacks may register and unregister: each round works on a copy and checks that an
    // entry is still registered before it runs.
    const std::vector<Watch> watches = watches_;
    std::vector<pollfd> fds;
    for (const Watch& w : watches)
        fds.push_back({w.fd, POLLIN, 0});
    // The zero timeout makes poll return at once, so idle does not block the host's UI thread.
    // fds[i] belongs to watches[i], as both were built in the same order.
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0)
        for (size_t i = 0; i < watches.size(); ++i) {
            const bool still = std::any_of(watches_.begin(), watches_.end(),
                                           [&](const Watch& w) { return w.watcher == watches[i].watcher; });
            // poll reports hang-ups and errors without being asked; passing them on lets the
            // watcher notice a closed descriptor.
            if (still && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                watches[i].watcher->onReadable();
        }

    // Due times move on before any callback runs, so callbacks are free to change timers_. A 16 ms
    // timer due at 100 and served at 150 is next due at 166.
    std::vector<Timer*> due;
    for (Due& t : timers_)
        if (now >= t.due) {
            due.push_back(t.timer);
            t.due = now + t.interval;  // no catching up after a slow call
        }
    for (Timer* timer : due) {
        const bool still = std::any_of(timers_.begin(), timers_.end(), [&](const Due& t) { return t.timer == timer; });
        if (still)
            timer->onTimer();
    }
}

}  // namespace corvane::lv2
