// The host's Linux run loop: event handlers and timers, advanced by hand in milliseconds.
#include "tools/vst3host/Host.h"
#include "tools/vst3host/Interfaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace corvane::vst3host {

// Runs a plug-in's timers and event handlers on a simulated clock that moves only when advance()
// is called. Registration fills timers_ and handlers_, advance() fires the timers that fall due in
// time order, and fireEventHandlers() calls the event handlers once per registration. Callbacks
// may register or unregister while either of them runs. From time 0, advance(25) with one 10 ms
// timer fires at 10 and 20, returns 2 and leaves the next firing due at 30.
int RunLoop::advance(uint64_t ms)
{
    const uint64_t target = nowMs_ + ms;
    int fired = 0;
    for (;;) {
        // Re-scan after each firing: the callback may have changed the timer list.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->dueMs <= target &&
                (next == timers_.end() || it->dueMs < next->dueMs ||
                 (it->dueMs == next->dueMs && it->serial < next->serial)))
                next = it;
        }
        if (next == timers_.end())
            break;
        // The clock stands at the firing time during the callback, so a timer registered there
        // counts its interval from that moment, not from target.
        nowMs_ = next->dueMs;
        // The timer is rescheduled before the callback, because onTimer() may change timers_ and
        // leave next dangling.
        next->dueMs += next->intervalMs;
        sb::Linux::ITimerHandler* handler = next->handler;
        ++fired;
        handler->onTimer();
    }
    nowMs_ = target;
    return fired;
}

void RunLoop::fireEventHandlers()
{
    // Iterates over a copy, since a callback may change handlers_. Handlers added meanwhile wait
    // for the next call, and those removed meanwhile are skipped by the check below.
    const std::vector<Handler> handlers = handlers_;
    for (const Handler& h : handlers) {
        const bool stillThere = std::any_of(handlers_.begin(), handlers_.end(),
                                            [&](const Handler& x) { return x.handler == h.handler; });
        if (stillThere)
            h.handler->onFDIsSet(h.fd);
    }
}

sb::tresult PLUGIN_API RunLoop::registerEventHandler(sb::Linux::IEventHandler* handler,
                                                     sb::Linux::FileDescriptor fd)
{
    if (!handler)
        return sb::kInvalidArgument;
    handlers_.push_back({handler, fd});
    return sb::kResultOk;
}

// Removes all registrations of the handler, whatever their descriptor; kResultFalse means there
// was none.
sb::tresult PLUGIN_API RunLoop::unregisterEventHandler(sb::Linux::IEventHandler* handler)
{
    const auto n = std::erase_if(handlers_, [&](const Handler& h) { return h.handler == handler; });
    return n > 0 ? sb::kResultOk : sb::kResultFalse;
}

sb::tresult PLUGIN_API RunLoop::registerTimer(sb::Linux::ITimerHandler* handler,
                                              sb::Linux::TimerInterval milliseconds)
{
    // An interval of 0 would never move dueMs forward, and advance() would loop forever.
    if (!handler || milliseconds == 0)
        return sb::kInvalidArgument;
    timers_.push_back({handler, milliseconds, nowMs_ + milliseconds, serial_++});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API RunLoop::unregisterTimer(sb::Linux::ITimerHandler* handler)
{
    const auto n = std::erase_if(timers_, [&](const Timer& t) { return t.handler == handler; });
    return n > 0 ? sb::kResultOk : sb::kResultFalse;
}

sb::tresult PLUGIN_API RunLoop::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, sb::Linux::IRunLoop_iid))
        return answer<sb::Linux::IRunLoop>(this, obj);
    return sb::kNoInterface;
}

}  // namespace corvane::vst3host
