// Runs the component's latency check every 250 ms for as long as the component is active,
// whatever the host offers. With a Linux run loop in reach (the host context's, or the one an
// open editor's plug frame offers) the check is a timer on that loop, on the main thread.
// Without one it runs on a small thread of the reporter's own: hosts such as Ardour hand
// parameter changes to the audio side only and offer a run loop only to an open editor, so
// with the editor closed nothing else would ever tell them that automated Lookahead moved the
// latency.
//
// Threads: every operation here is [main thread]. The reporter's thread sleeps between
// checks, never spins, and inside a check touches only atomics and the component handler it
// was handed (through Check::checkLatency). It starts with start() (setActive(true)) when no
// run loop is in use and is joined by stop() (setActive(false), terminate), never from inside
// its own restartComponent call. While a run loop carries the check the thread, if it exists,
// only sleeps; switching either way hands the check over without a report doubled or lost:
// the component's check consumes an atomic flag and compares against an atomically exchanged
// latency, so whichever side looks first reports a change once, and a change nobody looked at
// yet stays flagged for the other side.
//
// The editor binding calls offerRunLoop when a plug frame with a run loop arrives and
// withdrawRunLoop before that frame or loop goes away.
#pragma once

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace corvane::vst3 {

class LatencyTimer;

class LatencyReporter {
public:
    static constexpr uint32_t kPeriodMs = 250;

    // What the reporter runs, implemented by the component.
    class Check {
    public:
        // Reports a latency that changed since the last report, through handler (which may be
        // null). On the reporter's thread it may touch only atomics and handler.
        virtual void checkLatency(Steinberg::Vst::IComponentHandler* handler) = 0;
        // [main thread] The component handler the host set, or null.
        virtual Steinberg::Vst::IComponentHandler* currentHandler() = 0;

    protected:
        ~Check() = default;
    };

    explicit LatencyReporter(Check& check);
    ~LatencyReporter();  // stop()
    LatencyReporter(const LatencyReporter&) = delete;
    LatencyReporter& operator=(const LatencyReporter&) = delete;

    // The host context's run loop (initialize), or null when it offers none; preferred over
    // any an editor offers. Setting it again replaces it.
    void setHostRunLoop(Steinberg::Linux::IRunLoop* loop);
    // An editor's plug frame offers its run loop, or withdraws it. Offers are kept in order;
    // the first one carries the check when the host context has none. Withdrawing a loop
    // that was never offered does nothing.
    void offerRunLoop(Steinberg::Linux::IRunLoop* loop);
    void withdrawRunLoop(Steinberg::Linux::IRunLoop* loop);

    void start();  // setActive(true)
    void stop();   // setActive(false), terminate: no timer, no thread afterwards
    // setComponentHandler: the thread reports to the new handler from its next check on.
    void handlerChanged();

    bool active() const { return active_; }
    // The loop carrying the check now, or null (the reporter's thread carries it while active).
    Steinberg::Linux::IRunLoop* currentLoop() const;
    // [tests] Whether the reporter's thread exists and is not asleep behind a run loop.
    bool threadRunning() const;

    // [main thread] Called by the run-loop timer.
    void onTimer();

private:
    struct ThreadState;
    void useLoop(Steinberg::Linux::IRunLoop* loop);  // moves the timer there (null: the thread)
    void removeTimer();
    void startThread();
    void stopThread();
    static void run(std::shared_ptr<ThreadState> state, Check* check);  // the thread

    Check& check_;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> hostLoop_;
    std::vector<Steinberg::IPtr<Steinberg::Linux::IRunLoop>> offeredLoops_;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> timerLoop_;  // where timer_ is registered
    LatencyTimer* timer_ = nullptr;
    bool active_ = false;

    // The thread shares its flags, its sleep and the handler it reports to through a state
    // block that it co-owns, so that even a host destroying the component from inside the
    // thread's own restartComponent call leaves it nothing freed to touch. Every handler it
    // was handed stays referenced in handlersHeld_ until it is joined: a handler it loaded
    // just before a change is still alive when it calls it.
    std::thread thread_;
    std::shared_ptr<ThreadState> state_;
    std::vector<Steinberg::IPtr<Steinberg::Vst::IComponentHandler>> handlersHeld_;
};

}  // namespace corvane::vst3
