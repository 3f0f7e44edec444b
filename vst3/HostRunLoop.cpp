/*
 * Pairs each watcher or timer with a handler of its own and lists only the pairs the host
 * accepted. Registering again replaces the earlier entry, so a client appears at most once per
 * list.
 */
#include "vst3/HostRunLoop.h"

#include <algorithm>

namespace corvane::vst3 {

using namespace Steinberg;

HostRunLoop::~HostRunLoop()
{
    // Each call erases the entry it is given, so the loop ends.
    while (!watchers_.empty())
        unwatch(watchers_.back().first);
    while (!timers_.empty())
        stopTimer(timers_.back().first);
}

bool HostRunLoop::watch(int fd, Watcher* watcher)
{
    // The old registration goes first, so a refusal below leaves the watcher with none.
    unwatch(watcher);
    IPtr<FdHandler> handler = owned(new FdHandler(watcher));
    if (!loop_ || loop_->registerEventHandler(handler, fd) != kResultOk) {
        handler->detach();
        return false;
    }
    watchers_.emplace_back(watcher, handler);
    return true;
}

void HostRunLoop::unwatch(Watcher* watcher)
{
    const auto it = std::find_if(watchers_.begin(), watchers_.end(), [&](const auto& w) { return w.first == watcher; });
    if (it == watchers_.end())
        return;
    // Keeps the handler alive past the erase, for the two calls below.
    IPtr<FdHandler> handler = it->second;
    watchers_.erase(it);
    handler->detach();
    loop_->unregisterEventHandler(handler);
}

bool HostRunLoop::startTimer(Timer* timer, unsigned intervalMs)
{
    stopTimer(timer);
    // A fresh handler each time: the host may be inside the old one's call right now.
    IPtr<TimerHandler> handler = owned(new TimerHandler(timer));
    if (!loop_ || loop_->registerTimer(handler, intervalMs) != kResultOk) {
        handler->detach();
        return false;
    }
    timers_.emplace_back(timer, handler);
    return true;
}

void HostRunLoop::stopTimer(Timer* timer)
{
    const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const auto& t) { return t.first == timer; });
    if (it == timers_.end())
        return;
    IPtr<TimerHandler> handler = it->second;
    timers_.erase(it);
    handler->detach();
    // loop_ is non-null here, since an entry exists only after it accepted the handler.
    loop_->unregisterTimer(handler);
}

}  // namespace corvane::vst3
