// The host's Linux::IRunLoop behind the editor's RunLoop port. The host holds small handler
// objects of ours rather than the editor itself; each is cut loose when unregistered, so a
// host that keeps a reference (or fires once more) reaches nothing. [UI thread]
#pragma once

#include "view/RunLoop.h"

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"

#include <vector>

namespace corvane::vst3 {

class HostRunLoop final : public view::RunLoop {
public:
    explicit HostRunLoop(Steinberg::Linux::IRunLoop* loop) : loop_(loop) {}
    ~HostRunLoop() override;  // unregisters everything

    Steinberg::Linux::IRunLoop* host() const { return loop_; }

    bool watch(int fd, Watcher* watcher) override;
    void unwatch(Watcher* watcher) override;
    bool startTimer(Timer* timer, unsigned intervalMs) override;
    void stopTimer(Timer* timer) override;

private:
    class FdHandler;
    class TimerHandler;

    Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop_;
    std::vector<std::pair<Watcher*, Steinberg::IPtr<FdHandler>>> watchers_;
    std::vector<std::pair<Timer*, Steinberg::IPtr<TimerHandler>>> timers_;
};

class HostRunLoop::FdHandler final : public Steinberg::FObject, public Steinberg::Linux::IEventHandler {
public:
    explicit FdHandler(Watcher* watcher) : watcher_(watcher) {}
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) SMTG_OVERRIDE
    {
        Steinberg::IPtr<FdHandler> keepAlive(this);
        if (watcher_)
            watcher_->onReadable();
    }
    void detach() { watcher_ = nullptr; }

    OBJ_METHODS(FdHandler, Steinberg::FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Linux::IEventHandler)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    Watcher* watcher_;
};

class HostRunLoop::TimerHandler final : public Steinberg::FObject, public Steinberg::Linux::ITimerHandler {
public:
    explicit TimerHandler(Timer* timer) : timer_(timer) {}
    void PLUGIN_API onTimer() SMTG_OVERRIDE
    {
        Steinberg::IPtr<TimerHandler> keepAlive(this);
        if (timer_)
            timer_->onTimer();
    }
    void detach() { timer_ = nullptr; }

    OBJ_METHODS(TimerHandler, Steinberg::FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Linux::ITimerHandler)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    Timer* timer_;
};

}  // namespace corvane::vst3
