// Hosting an editor on X11 for tests: a run loop that really waits (poll on file
// descriptors, timers on the steady clock), a plug frame offering it, a top-level parent
// window, and pointer input through the XTest extension, so events reach the plug-in's own
// display connection as a user's would. Main thread only.
//
// [SECTION] poll run loop
// [SECTION] plug frame
// [SECTION] parent window and input
#pragma once

#include "tools/vst3host/Host.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace corvane::vst3host {

// [SECTION] poll run loop
// Holds a reference to every registered handler until it is unregistered, so a plug-in
// that forgets to unregister shows as a handler still held.
class PollRunLoop final : public sb::Linux::IRunLoop {
public:
    ~PollRunLoop();

    // Fires due timers and the handlers of readable descriptors for ms of real time.
    void runFor(int ms);
    // Runs until done() is true (checked after every callback) or timeoutMs passed.
    bool runUntil(const std::function<bool()>& done, int timeoutMs);

    size_t timerCount() const { return timers_.size(); }
    size_t handlerCount() const { return handlers_.size(); }
    // Intervals of the registered timers, in registration order.
    std::vector<unsigned> timerIntervals() const;
    int timerFirings() const { return firings_; }

    sb::tresult PLUGIN_API registerEventHandler(sb::Linux::IEventHandler* handler,
                                                sb::Linux::FileDescriptor fd) override;
    sb::tresult PLUGIN_API unregisterEventHandler(sb::Linux::IEventHandler* handler) override;
    sb::tresult PLUGIN_API registerTimer(sb::Linux::ITimerHandler* handler,
                                         sb::Linux::TimerInterval milliseconds) override;
    sb::tresult PLUGIN_API unregisterTimer(sb::Linux::ITimerHandler* handler) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }
    int32_t heldReferences() const { return refs_.held(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        sb::Linux::ITimerHandler* handler;
        unsigned intervalMs;
        Clock::time_point due;
        uint64_t serial;
    };
    struct Handler {
        sb::Linux::IEventHandler* handler;
        int fd;
    };
    // One round: waits at most until the deadline, then fires what is ready.
    void step(Clock::time_point deadline);

    std::vector<Timer> timers_;
    std::vector<Handler> handlers_;
    uint64_t serial_ = 0;
    int firings_ = 0;
    RefCount refs_;
};

// [SECTION] plug frame
class PlugFrame final : public sb::IPlugFrame {
public:
    // loop may be null: a frame without a run loop.
    explicit PlugFrame(PollRunLoop* loop) : loop_(loop) {}

    // Resizes like a host: records the request, resizes the parent window through
    // resizeParent when set, then answers the view with onSize. With refuseResize it only
    // records the request and answers kResultFalse.
    sb::tresult PLUGIN_API resizeView(sb::IPlugView* view, sb::ViewRect* newSize) override;
    const std::vector<sb::ViewRect>& resizeRequests() const { return requests_; }
    std::function<void(int width, int height)> resizeParent;
    bool refuseResize = false;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }
    int32_t heldReferences() const { return refs_.held(); }

private:
    PollRunLoop* loop_;
    std::vector<sb::ViewRect> requests_;
    RefCount refs_;
};

// [SECTION] parent window and input
// A mapped top-level window on the display of $DISPLAY, the parent a host hands to
// IPlugView::attached, with a connection of its own for looking at what the plug-in made.
class X11Window {
public:
    static std::unique_ptr<X11Window> open(int width, int height, std::string* error = nullptr, int x = 10,
                                           int y = 10);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    Display* display() const { return display_; }
    Window id() const { return window_; }
    // The parent as IPlugView::attached takes it.
    void* parent() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

    void map();
    void unmap();
    void destroy();  // what a host does that closes the window before removed()
    void resize(int width, int height);

    std::vector<Window> children() const;
    // Size and map state of a window; false when it does not exist.
    bool geometry(Window w, int& width, int& height, bool& viewable) const;
    // The colour of one pixel of a window, 0xRRGGBB; -1 when it cannot be read.
    int64_t pixel(Window w, int x, int y) const;
    // A row of pixels from (x, y) to the right; empty when it cannot be read.
    std::vector<int64_t> row(Window w, int x, int y, int width) const;

    // Pointer input at a position inside window w (pixels), through the server.
    void moveTo(Window w, int x, int y);
    void press(int button = 1);
    void release(int button = 1);
    void click(Window w, int x, int y, int button = 1);
    // A key pressed and released through the server, with the modifiers held around it.
    void key(KeySym sym, std::initializer_list<KeySym> modifiers = {});
    void key(const char* keysymName);

    // Sets the screen's Xft.dpi resource (0 removes it), as a desktop's settings daemon does.
    void setXftDpi(double dpi);

private:
    X11Window() = default;
    Display* display_ = nullptr;
    Window window_ = 0;
};

// [SECTION] frames presented
// Counts what the server draws into a window through the DAMAGE extension: a frame the
// plug-in presents damages its child window. Each take() empties the damage, so a frame
// after it counts again; frames presented between two calls count once. Main thread.
class DamageCounter {
public:
    DamageCounter(const X11Window& host, Window w);
    ~DamageCounter();
    DamageCounter(const DamageCounter&) = delete;
    DamageCounter& operator=(const DamageCounter&) = delete;

    bool ok() const { return damage_ != 0; }
    // Notifications since the last call; 0 without the extension.
    int take();

private:
    Display* display_ = nullptr;
    unsigned long damage_ = 0;  // the Damage handle
    int eventBase_ = 0;
};

}  // namespace corvane::vst3host
