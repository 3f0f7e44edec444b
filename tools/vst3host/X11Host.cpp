// [SECTION] poll run loop
// [SECTION] plug frame
// [SECTION] parent window and input
//
// Interfaces are matched by their inline TUIDs, as in Interfaces.h.
#include "tools/vst3host/X11Host.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <iterator>
#include <poll.h>
#include <thread>

namespace corvane::vst3host {

namespace {

// Gives a plug-in editor an X11 environment to live in and lets tests drive it. The run loop waits
// for file descriptors and timers the plug-in registered and calls them back from step(), on the
// thread that runs it. The frame answers resize requests and passes queries for the run loop on to
// it. The window class owns the display connection and the parent window, reads pixels back and
// injects input through XTest, and the damage counter uses that same connection to notice drawing.
// Most X calls are followed by XSync, so that requests have been handled before the next step
// looks at their effect.
bool same(const sb::TUID a, const sb::TUID b)
{
    return sb::FUnknownPrivate::iidEqual(a, b);
}

// Drops every registration of handler, and the reference each one held.
template <typename Entry, typename Handler>
sb::tresult withdraw(std::vector<Entry>& entries, Handler* handler)
{
    // The entries go first and the references after, one release for each entry removed. A null
    // handler matches nothing, since registration refuses null, so it gives kResultFalse without a
    // release.
    const auto removed = std::erase_if(entries, [&](const Entry& e) { return e.handler == handler; });
    for (size_t i = 0; i < removed; ++i)
        handler->release();
    return removed > 0 ? sb::kResultOk : sb::kResultFalse;
}

}  // namespace

// [SECTION] poll run loop -------------------------------------------------------------------

PollRunLoop::~PollRunLoop()
{
    // Registrations the plug-in never withdrew still hold a reference each.
    for (Timer& t : timers_)
        t.handler->release();
    for (Handler& h : handlers_)
        h.handler->release();
}

std::vector<unsigned> PollRunLoop::timerIntervals() const
{
    std::vector<unsigned> out;
    for (const Timer& t : timers_)
        out.push_back(t.intervalMs);
    return out;
}

// Waits once, until the deadline, the earliest timer or a ready descriptor, then dispatches what
// is due. It can return well before the deadline, so callers loop.
void PollRunLoop::step(Clock::time_point deadline)
{
    Clock::time_point wake = deadline;
    for (const Timer& t : timers_)
        wake = std::min(wake, t.due);
    std::vector<pollfd> fds;
    for (const Handler& h : handlers_)
        fds.push_back({h.fd, POLLIN, 0});
    // Rounded up: a timeout cut short would spin until the timer is due.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    // A timer already overdue gives a negative wait, which poll would take as no time limit; zero
    // makes it a plain check. A timer due in 3.2 ms waits 4 ms.
    const int timeout = static_cast<int>(std::max<int64_t>(0, wait));
    if (fds.empty()) {
        if (timeout > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
    } else {
        poll(fds.data(), fds.size(), timeout);
    }
    // Handlers first, each looked up again: a callback may unregister the others.
    for (const pollfd& p : fds) {
        // Hang-ups and errors are passed on too, so the handler gets to see a closed descriptor.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.fd == p.fd; });
        if (it == handlers_.end())
            continue;
        sb::Linux::IEventHandler* handler = it->handler;
        // The callback may unregister its own handler, which drops the registration's reference.
        // This extra one keeps the object alive until the call returns. The pointer was copied out
        // because the callback may also change handlers_ and invalidate the iterator.
        handler->addRef();
        handler->onFDIsSet(p.fd);
        handler->release();
    }
    // Taken once for the whole loop below. Intervals are at least 1 ms, so a rescheduled or newly
    // registered timer is due after now, and the loop ends.
    const Clock::time_point now = Clock::now();
    for (;;) {
        // The search starts afresh after each callback, since onTimer may add or remove timers.
        // The earliest due time goes first and the lower serial breaks ties. With now at 100,
        // timers due at 90 (interval 50) and 95 (interval 20) fire in that order and move to 150
        // and 120, which ends the loop.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->due <= now && (next == timers_.end() || it->due < next->due ||
                                   (it->due == next->due && it->serial < next->serial)))
                next = it;
        if (next == timers_.end())
            break;
        // Like a real loop that falls behind: the next firing is one interval from now.
        next->due = now + std::chrono::milliseconds(next->intervalMs);
        sb::Linux::ITimerHandler* handler = next->handler;
        ++firings_;
        handler->addRef();
        handler->onTimer();
        handler->release();
    }
}

void PollRunLoop::runFor(int ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    // One step may end early, so steps repeat until the time is used up. Zero or a negative ms
    // runs none.
    while (Clock::now() < deadline)
        step(deadline);
}

// The condition is tested before the clock, so it gets a last check after the final step, and one
// that already holds succeeds even with a timeout of 0.
bool PollRunLoop::runUntil(const std::function<bool()>& done, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        // Slices of at most 5 ms let done() notice changes that arrive through neither a
        // descriptor nor a timer of this loop.
        step(std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
    }
    return true;
}

sb::tresult PLUGIN_API PollRunLoop::registerEventHandler(sb::Linux::IEventHandler* handler,
                                                         sb::Linux::FileDescriptor fd)
{
    if (!handler || fd < 0)
        return sb::kInvalidArgument;
    // The loop holds one reference per registration. A handler may register several descriptors,
    // and unregisterEventHandler withdraws them all together.
    handler->addRef();
    handlers_.push_back({handler, fd});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API PollRunLoop::unregisterEventHandler(sb::Linux::IEventHandler* handler)
{
    return withdraw(handlers_, handler);
}

sb::tresult PLUGIN_API PollRunLoop::registerTimer(sb::Linux::ITimerHandler* handler,
                                                  sb::Linux::TimerInterval milliseconds)
{
    // A zero interval is refused; step() relies on this, because such a timer would be due again
    // at once and its loop would not end.
    if (!handler || milliseconds == 0)
        return sb::kInvalidArgument;
    handler->addRef();
    // The first firing comes one full interval after registration. The serial records registration
    // order for timers due at the same moment.
    timers_.push_back({handler, static_cast<unsigned>(milliseconds),
                       Clock::now() + std::chrono::milliseconds(milliseconds), serial_++});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API PollRunLoop::unregisterTimer(sb::Linux::ITimerHandler* handler)
{
    return withdraw(timers_, handler);
}

sb::tresult PLUGIN_API PollRunLoop::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, sb::Linux::IRunLoop_iid)) {
        addRef();
        *obj = static_cast<sb::Linux::IRunLoop*>(this);
        return sb::kResultOk;
    }
    return sb::kNoInterface;
}

// [SECTION] plug frame ----------------------------------------------------------------------

sb::tresult PLUGIN_API PlugFrame::resizeView(sb::IPlugView* view, sb::ViewRect* newSize)
{
    if (!view || !newSize)
        return sb::kInvalidArgument;
    // Recorded before the decision, so refused requests appear in the list as well.
    requests_.push_back(*newSize);
    if (refuseResize)
        return sb::kResultFalse;
    // The parent is resized before the view is told, so the view lays itself out inside a window
    // that already has the new size.
    if (resizeParent)
        resizeParent(newSize->getWidth(), newSize->getHeight());
    return view->onSize(newSize);
}

sb::tresult PLUGIN_API PlugFrame::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, sb::IPlugFrame_iid)) {
        addRef();
        *obj = static_cast<sb::IPlugFrame*>(this);
        return sb::kResultOk;
    }
    // On Linux, VST3 plug-ins ask the frame for the run loop. The query goes to the loop itself,
    // which counts the reference on its own object; without a loop the interface is reported as
    // missing.
    if (loop_ && same(iid, sb::Linux::IRunLoop_iid))
        return loop_->queryInterface(iid, obj);
    return sb::kNoInterface;
}

// [SECTION] parent window and input ---------------------------------------------------------

std::unique_ptr<X11Window> X11Window::open(int width, int height, std::string* error, int x, int y)
{
    std::unique_ptr<X11Window> w(new X11Window);
    w->display_ = XOpenDisplay(nullptr);
    // The returned null also destroys the half-built window object, whose destructor does nothing
    // without a display.
    if (!w->display_) {
        if (error)
            *error = "no X display";
        return nullptr;
    }
    Display* d = w->display_;
    XSetWindowAttributes wa{};
    wa.background_pixel = BlackPixel(d, DefaultScreen(d));
    wa.event_mask = StructureNotifyMask;
    w->window_ = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &wa);
    w->map();
    return w;
}

X11Window::~X11Window()
{
    if (!display_)
        return;
    // The window has to go while the connection is still open.
    destroy();
    XCloseDisplay(display_);
}

void X11Window::map()
{
    if (!window_)
        return;
    XMapRaised(display_, window_);
    XSync(display_, False);
}

void X11Window::unmap()
{
    if (!window_)
        return;
    XUnmapWindow(display_, window_);
    XSync(display_, False);
}

// Also usable on its own, to take the parent away from under a plug-in; X destroys the child
// windows along with it. Zeroing window_ turns later calls to map, unmap, children and destroy
// into no-ops.
void X11Window::destroy()
{
    if (!window_)
        return;
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
}

void X11Window::resize(int width, int height)
{
    XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

namespace {

// Errors of the test's own look-ups (a window that is already gone) are answers, not faults.
int quietErrors(Display*, XErrorEvent*)
{
    // Xlib's default handler would end the process; this one lets the failed call report through
    // its return value.
    return 0;
}

}  // namespace

std::vector<Window> X11Window::children() const
{
    std::vector<Window> out;
    if (!window_)
        return out;
    Window root = 0, parent = 0, *list = nullptr;
    unsigned n = 0;
    if (XQueryTree(display_, window_, &root, &parent, &list, &n)) {
        // Without children the list is null and n is 0, which assigns an empty range. A non-null
        // list belongs to the caller and needs XFree.
        out.assign(list, list + n);
        if (list)
            XFree(list);
    }
    return out;
}

bool X11Window::geometry(Window w, int& width, int& height, bool& viewable) const
{
    // Errors arrive asynchronously and the handler is shared by the whole process. This sync lets
    // errors of earlier requests reach the previous handler; the one after the query collects its
    // own errors before that handler returns.
    XSync(display_, False);
    XErrorHandler previous = XSetErrorHandler(quietErrors);
    XWindowAttributes a{};
    const bool ok = XGetWindowAttributes(display_, w, &a) != 0;
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (!ok)
        return false;
    width = a.width;
    height = a.height;
    // Viewable means that the window and all its ancestors are mapped, not just the window itself.
    viewable = a.map_state == IsViewable;
    return true;
}

int64_t X11Window::pixel(Window w, int x, int y) const
{
    const std::vector<int64_t> one = row(w, x, y, 1);
    // A real pixel is never negative, so -1 can stand for one that could not be read.
    return one.empty() ? -1 : one[0];
}

// Reads one line of pixels as 0xRRGGBB values, whatever the visual's own layout. The result is
// empty if the image cannot be fetched, for example because the window is gone or not viewable.
std::vector<int64_t> X11Window::row(Window w, int x, int y, int width) const
{
    std::vector<int64_t> out;
    if (width <= 0)
        return out;
    XSync(display_, False);
    XErrorHandler previous = XSetErrorHandler(quietErrors);
    XImage* image = XGetImage(display_, w, x, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (!image)
        return out;
    auto channel = [&](unsigned long p, unsigned long mask) -> int64_t {
        // An empty mask has no lowest bit to find and would also lead to a division by zero.
        if (!mask)
            return 0;
        const int shift = __builtin_ctzl(mask);
        const unsigned long max = mask >> shift;
        // Scales a field of any width to 0..255. For the mask 0xF800 the shift is 11 and max is
        // 31, so a field of 16 gives 16 * 255 / 31 = 131 and a full 31 gives 255.
        return static_cast<int64_t>(((p & mask) >> shift) * 255 / max);
    };
    for (int i = 0; i < width; ++i) {
        const unsigned long p = XGetPixel(image, i, 0);
        out.push_back((channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) |
                      channel(p, image->blue_mask));
    }
    XDestroyImage(image);
    return out;
}

void X11Window::moveTo(Window w, int x, int y)
{
    int rx = 0, ry = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates. For a window whose origin is at (100, 50) on
    // the root, the point (10, 5) becomes (110, 55).
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so the
    // event is sent at once.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rx, ry, CurrentTime);
    XSync(display_, False);
}

// The button stays down until release(), so a drag is press, one or more moveTo calls, then
// release.
void X11Window::press(int button)
{
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
    XSync(display_, False);
}

void X11Window::release(int button)
{
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
    XSync(display_, False);
}

void X11Window::click(Window w, int x, int y, int button)
{
    moveTo(w, x, y);
    press(button);
    release(button);
}

// Holds the modifiers around one key stroke and lets them go in reverse order, as fingers would.
// No window is named: the keys go wherever the keyboard focus is.
void X11Window::key(KeySym sym, std::initializer_list<KeySym> modifiers)
{
    for (KeySym m : modifiers)
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, CurrentTime);
    // A keycode names a physical key, so "a" and "A" usually give the same one. A symbol on the
    // shifted level needs Shift among the modifiers.
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *m), False, CurrentTime);
    XSync(display_, False);
}

void X11Window::key(const char* keysymName)
{
    key(XStringToKeysym(keysymName));
}

// Replaces the whole resource property on the root window, so other resources stored there are
// lost, and other clients of the display see the change. Zero or a negative value removes the
// property.
void X11Window::setXftDpi(double dpi)
{
    const Window root = DefaultRootWindow(display_);
    if (dpi <= 0) {
        XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
    } else {
        // For 96 the text is "Xft.dpi:", a tab, "96.000000" and a newline, the form of an X
        // resource line.
        const std::string text = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }
    XSync(display_, False);
}

// [SECTION] frames presented ---------------------------------------------------------------

DamageCounter::DamageCounter(const X11Window& host, Window w) : display_(host.display())
{
    int errorBase = 0;
    // Without a display, a window or the extension, damage_ stays unset and take() returns 0.
    if (!display_ || !w || !XDamageQueryExtension(display_, &eventBase_, &errorBase))
        return;
    // At this report level the server sends an event when the damaged area goes from empty to
    // non-empty, and then none until it is emptied again. The display is borrowed from the window
    // object, which must outlive this counter.
    damage_ = XDamageCreate(display_, w, XDamageReportNonEmpty);
    XSync(display_, False);
}

DamageCounter::~DamageCounter()
{
    if (!damage_)
        return;
    // The server frees the damage with its window, which the plug-in may have destroyed.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XDamageDestroy(display_, damage_);
    XSync(display_, False);
    XSetErrorHandler(previous);
}

int DamageCounter::take()
{
    if (!damage_)
        return 0;
    // Brings in the events of drawing the server has already handled, so that the loop below finds
    // them in the queue.
    XSync(display_, False);
    int n = 0;
    XEvent e;
    while (XCheckTypedEvent(display_, eventBase_ + XDamageNotify, &e))
        ++n;
    if (n > 0) {
        // Empties the damaged area, which arms the next report. Several drawings between two calls
        // therefore count as one.
        XDamageSubtract(display_, damage_, None, None);
        XSync(display_, False);
    }
    return n;
}

}  // namespace corvane::vst3host
