// The host's UI-thread event loop as the editor sees it: file descriptors to watch and
// repeating timers. The plug-in binding adapts the host's loop to this; tests drive it by
// hand. Callbacks run on the UI thread, never inside the registering call.
#pragma once

namespace corvane::view {

class RunLoop {
public:
    class Watcher {
    public:
        virtual void onReadable() = 0;
    protected:
        ~Watcher() = default;
    };
    class Timer {
    public:
        virtual void onTimer() = 0;
    protected:
        ~Timer() = default;
    };

    virtual ~RunLoop() = default;
    virtual bool watch(int fd, Watcher* watcher) = 0;
    virtual void unwatch(Watcher* watcher) = 0;
    // Replaces a registration of the same timer.
    virtual bool startTimer(Timer* timer, unsigned intervalMs) = 0;
    virtual void stopTimer(Timer* timer) = 0;
};

}  // namespace corvane::view
