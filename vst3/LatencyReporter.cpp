#include "vst3/LatencyReporter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace corvane::vst3 {

using namespace Steinberg;

// The run loop calls back through this small object rather than the reporter, so the loop's
// reference never keeps the component alive and the component exposes no timer interface.
class LatencyTimer : public FObject, public Linux::ITimerHandler {
public:
    explicit LatencyTimer(LatencyReporter* owner) : owner_(owner) {}

    // [main thread]
    void PLUGIN_API onTimer() SMTG_OVERRIDE
    {
        // A host may deactivate from inside restartComponent, which releases this timer.
        IPtr<LatencyTimer> keepAlive(this);
        if (owner_)
            owner_->onTimer();
    }
    void detach() { owner_ = nullptr; }

    OBJ_METHODS(LatencyTimer, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    LatencyReporter* owner_;
};

// Shared by the main thread and the reporter's thread. The flags and the handler are atomics;
// the mutex serves the sleep only, and the flags change under it so that no wake-up is lost.
struct LatencyReporter::ThreadState {
    std::atomic<bool> stopping{false};
    std::atomic<bool> paused{false};
    std::atomic<Vst::IComponentHandler*> handler{nullptr};
    std::mutex sleepLock;
    std::condition_variable wake;

    void set(std::atomic<bool>& flag, bool value)
    {
        {
            std::lock_guard<std::mutex> guard(sleepLock);
            flag.store(value);
        }
        wake.notify_all();
    }
};

// The reporter's thread: a check every period until stopped; while paused, no checks and no
// wake-ups until resumed.
void LatencyReporter::run(std::shared_ptr<ThreadState> state, Check* check)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(LatencyReporter::kPeriodMs);
    auto next = Clock::now() + period;
    std::unique_lock<std::mutex> lock(state->sleepLock);
    while (!state->stopping.load()) {
        if (state->paused.load()) {
            state->wake.wait(lock, [&] { return state->stopping.load() || !state->paused.load(); });
            next = Clock::now() + period;
            continue;
        }
        if (state->wake.wait_until(lock, next, [&] { return state->stopping.load() || state->paused.load(); }))
            continue;
        const auto now = Clock::now();
        next = std::max(next + period, now + std::chrono::milliseconds(1));
        Vst::IComponentHandler* handler = state->handler.load();
        lock.unlock();
        check->checkLatency(handler);
        lock.lock();
    }
}

LatencyReporter::LatencyReporter(Check& check) : check_(check) {}

LatencyReporter::~LatencyReporter()
{
    stop();
    // Only left when the destruction runs on the thread itself, inside its own check: it
    // ends as soon as that returns, holding its own share of the state.
    if (thread_.joinable())
        thread_.detach();
}

Linux::IRunLoop* LatencyReporter::currentLoop() const
{
    if (hostLoop_)
        return hostLoop_;
    return offeredLoops_.empty() ? nullptr : offeredLoops_.front().get();
}

bool LatencyReporter::threadRunning() const
{
    return thread_.joinable() && state_ && !state_->stopping.load() && !state_->paused.load();
}

void LatencyReporter::setHostRunLoop(Linux::IRunLoop* loop)
{
    hostLoop_ = loop;
    if (active_)
        useLoop(currentLoop());
}

void LatencyReporter::offerRunLoop(Linux::IRunLoop* loop)
{
    if (!loop)
        return;
    const auto same = [loop](const IPtr<Linux::IRunLoop>& held) { return held.get() == loop; };
    if (std::none_of(offeredLoops_.begin(), offeredLoops_.end(), same))
        offeredLoops_.emplace_back(loop);
    if (active_)
        useLoop(currentLoop());
}

void LatencyReporter::withdrawRunLoop(Linux::IRunLoop* loop)
{
    if (!loop)
        return;
    std::erase_if(offeredLoops_, [loop](const IPtr<Linux::IRunLoop>& held) { return held.get() == loop; });
    if (timerLoop_.get() == loop)
        removeTimer();  // before the loop goes, even when it is about to be offered again
    if (active_)
        useLoop(currentLoop());
}

void LatencyReporter::start()
{
    if (active_)
        return;
    active_ = true;
    useLoop(currentLoop());
}

void LatencyReporter::stop()
{
    removeTimer();
    stopThread();
    active_ = false;
}

void LatencyReporter::handlerChanged()
{
    if (!state_)
        return;
    IPtr<Vst::IComponentHandler> handler = check_.currentHandler();
    handlersHeld_.push_back(handler);
    state_->handler.store(handler.get());
}

void LatencyReporter::onTimer()
{
    check_.checkLatency(check_.currentHandler());
}

void LatencyReporter::useLoop(Linux::IRunLoop* loop)
{
    if (loop && timer_ && timerLoop_.get() == loop)
        return;
    removeTimer();
    if (loop) {
        auto* timer = new LatencyTimer(this);
        if (loop->registerTimer(timer, kPeriodMs) == kResultOk) {
            timer_ = timer;
            timerLoop_ = loop;
            if (state_)
                state_->set(state_->paused, true);
            return;
        }
        timer->release();  // the loop refused: the thread carries the check
    }
    startThread();
}

void LatencyReporter::removeTimer()
{
    if (!timer_)
        return;
    timerLoop_->unregisterTimer(timer_);
    timer_->detach();
    timer_->release();
    timer_ = nullptr;
    timerLoop_ = nullptr;
}

void LatencyReporter::startThread()
{
    if (thread_.joinable()) {
        if (!state_->stopping.load()) {
            state_->set(state_->paused, false);
            return;
        }
        // Asked to stop from inside its own check; that check has returned or is about to.
        if (thread_.get_id() == std::this_thread::get_id())
            return;
        thread_.join();
        handlersHeld_.clear();
    }
    state_ = std::make_shared<ThreadState>();
    IPtr<Vst::IComponentHandler> handler = check_.currentHandler();
    handlersHeld_.push_back(handler);
    state_->handler.store(handler.get());
    try {
        thread_ = std::thread(run, state_, &check_);
    } catch (const std::system_error&) {
        // No thread to be had: the component's checks at its main-thread calls remain.
        state_.reset();
        handlersHeld_.clear();
    }
}

void LatencyReporter::stopThread()
{
    if (!thread_.joinable())
        return;
    state_->set(state_->stopping, true);
    // Never joined from inside its own restartComponent call: there it ends once the call
    // returns, and the next start, stop or the destructor elsewhere joins it.
    if (thread_.get_id() == std::this_thread::get_id())
        return;
    thread_.join();
    state_.reset();
    handlersHeld_.clear();
}

}  // namespace corvane::vst3
