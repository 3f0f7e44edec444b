// [SECTION] creation and teardown
// [SECTION] run loop and clock
// [SECTION] events
// [SECTION] GL frames
// [SECTION] pixel ratio
#include "view/linux/X11Platform.h"

#include "view/fonts/PanelFonts.h"
#include "view/gl/NanoVGGL3.h"
#include "view/linux/X11Dialogs.h"
#include "view/linux/X11Menus.h"
#include "view/linux/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <GL/glxext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane::view::x11 {

namespace {

// Looks for the name as a whole word in the space-separated list. A plain strstr would also accept
// GLX_EXT_swap_control inside GLX_EXT_swap_control_tear; such a partial hit is skipped and the
// search goes on behind it.
bool hasExtension(Display* display, int screen, const char* name)
{
    const char* list = glXQueryExtensionsString(display, screen);
    if (!list)
        return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

// A pixel value of an RGB colour in a TrueColor visual's format.
unsigned long pixelOf(const XVisualInfo& v, float r, float g, float b)
{
    // Scales a value from 0 to 1 to the width of the mask and moves it into place. With mask
    // 0xFF0000 the shift is 16 and the maximum 255, so 0.5 becomes 128 and then 0x800000. An empty
    // mask returns early because __builtin_ctzl has no defined result for 0.
    auto channel = [](unsigned long mask, float value) -> unsigned long {
        if (!mask)
            return 0;
        const int shift = __builtin_ctzl(mask);
        const unsigned long max = mask >> shift;
        return (static_cast<unsigned long>(std::lround(std::clamp(value, 0.0f, 1.0f) * max)) << shift) & mask;
    };
    unsigned long pixel = channel(v.red_mask, r) | channel(v.green_mask, g) | channel(v.blue_mask, b);
    // Setting these bits makes the background opaque under a compositor; left at 0 they would let
    // the desktop show through.
    if (v.depth == 32)  // the alpha bits of a 32-bit visual are whatever is not colour
        pixel |= ~(v.red_mask | v.green_mask | v.blue_mask) & 0xFFFFFFFFul;
    return pixel;
}

// The panel's top background colour: what a window of ours shows before its first frame.
unsigned long backgroundPixel(const XVisualInfo& v)
{
    float top[3], bottom[3];
    ZRPanelBackgroundColors(top, bottom);
    return pixelOf(v, top[0], top[1], top[2]);
}

// Xft.dpi / 96 from the screen's resource database, read from the root window each time:
// Xlib's own copy is taken once at connection.
double pixelRatioOf(Display* display, Window root)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Stays 0 when the property, the resource or a readable number is missing, and 0 fails the
    // range test below, so each of these ends as ratio 1. The test is written as a negation so
    // that a NaN fails it too.
    double dpi = 0;
    // The length counts 32-bit units, so up to 4 MiB are read. A missing property is still
    // reported as Success, with data left null, which is why both are tested.
    if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type, &format,
                           &items, &after, &data) == Success &&
        data) {
        static const bool initialised = (XrmInitialize(), true);
        (void)initialised;
        if (XrmDatabase db = XrmGetStringDatabase(reinterpret_cast<const char*>(data))) {
            char* kind = nullptr;
            XrmValue value{};
            if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &kind, &value) && value.addr) {
                // Not strtod: the host's locale may write decimals with a comma.
                const char* text = value.addr;
                // std::from_chars does not skip leading blanks itself.
                while (*text == ' ' || *text == '\t')
                    ++text;
                std::from_chars(text, text + std::strlen(text), dpi);
            }
            // value.addr points into the database, so the number has to be parsed before this.
            XrmDestroyDatabase(db);
        }
        XFree(data);
    }
    // A value outside any real screen's range is a broken setting, not a scale.
    if (!(dpi >= 24.0 && dpi <= 960.0))
        return 1.0;
    // For example 144 dpi gives 1.5, and 96 gives 1.
    return dpi / 96.0;
}

// Holds no key events: the editor's window does not ask for them, while menu and dialog windows
// are created with masks of their own.
constexpr long kWindowEvents = ExposureMask | StructureNotifyMask | VisibilityChangeMask | ButtonPressMask |
                               ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

}  // namespace

// [SECTION] creation and teardown ----------------------------------------------------------------

X11Platform::X11Platform(ZRCompressorVST3PanelView& view) : view_(view) {}

// Returns null when any step of open fails. The destructor then runs on a half-opened platform, so
// it tests each resource before releasing it.
std::unique_ptr<X11Platform> X11Platform::create(ZRCompressorVST3PanelView& view, unsigned long parent)
{
    if (parent == 0)
        return nullptr;
    std::unique_ptr<X11Platform> platform(new X11Platform(view));
    if (!platform->open(parent))
        return nullptr;
    return platform;
}

// Opens a connection of our own, picks a GLX config with a visual, and creates the editor's window
// as a child of the host's. windowAlive_ is set only at the end, and the menus and dialogs, which
// work through this platform, come after it. The GL context is not made here but on first use, in
// ensureContext.
bool X11Platform::open(unsigned long parent)
{
    display_ = XOpenDisplay(nullptr);
    if (!display_)
        return false;
    connection_ = std::make_shared<Connection>(display_);
    XErrorTrap trap(display_);
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    parent_ = static_cast<Window>(parent);

    // Framebuffer configs, and with them glXChooseFBConfig, came with GLX 1.3.
    int major = 0, minor = 0;
    if (!glXQueryVersion(display_, &major, &minor) || major < 1 || (major == 1 && minor < 3))
        return false;
    // NanoVG fills paths through the stencil buffer, hence the 8 stencil bits. The popup and
    // dialog windows use the visual of this same config, so that one context can draw into all of
    // them.
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                              GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display_, screen_, attributes, &count);
    // Takes the first config that has an X visual; one without it cannot be used to create a
    // window. The list comes sorted with the best match first.
    for (int i = 0; configs && i < count && !visual_; ++i) {
        if (XVisualInfo* v = glXGetVisualFromFBConfig(display_, configs[i])) {
            visual_ = v;
            config_ = configs[i];
        }
    }
    if (configs)
        XFree(configs);
    if (!visual_)
        return false;

    XWindowAttributes parentAttributes{};
    if (!XGetWindowAttributes(display_, parent_, &parentAttributes) || trap.failed())
        return false;  // not a window: BadWindow was caught, not the host's business
    // IsUnviewable counts as mapped: the parent itself is mapped then and only an ancestor is not,
    // so no MapNotify for the parent would follow to correct the flag.
    parentMapped_ = parentAttributes.map_state != IsUnmapped;

    resourceManager_ = XInternAtom(display_, "RESOURCE_MANAGER", False);
    ratio_ = pixelRatioOf(display_, root_);
    // The root's property changes tell of a new Xft.dpi, the parent's structure events of its
    // mapping and unmapping. Event masks are kept per client, so the host's own selection on its
    // window is untouched.
    XSelectInput(display_, root_, PropertyChangeMask);
    XSelectInput(display_, parent_, StructureNotifyMask);

    // The chosen visual may differ from the parent's. X then refuses a window that inherits the
    // parent's colormap or border, so both are given explicitly.
    colormap_ = XCreateColormap(display_, root_, visual_->visual, AllocNone);
    XSetWindowAttributes wa{};
    wa.colormap = colormap_;
    wa.background_pixel = backgroundPixel(*visual_);
    wa.border_pixel = 0;
    wa.event_mask = kWindowEvents;
    // X rejects a window of zero width or height, hence the lower limit of 1. A view 600 points
    // wide at ratio 1.5 gets 900 pixels.
    pixelWidth_ = std::max(1, static_cast<int>(std::lround(view_.width() * ratio_)));
    pixelHeight_ = std::max(1, static_cast<int>(std::lround(view_.height() * ratio_)));
    window_ = XCreateWindow(display_, parent_, 0, 0, static_cast<unsigned>(pixelWidth_),
                            static_cast<unsigned>(pixelHeight_), 0, visual_->depth, InputOutput,
                            visual_->visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &wa);
    XMapWindow(display_, window_);
    // XCreateWindow hands out an id before the server has judged the request, so a failure shows
    // only through the trap.
    if (trap.failed()) {
        XDestroyWindow(display_, window_);
        window_ = 0;
        return false;
    }
    windowAlive_ = true;
    menus_ = std::make_unique<X11Menus>(*this);
    dialogs_ = std::make_unique<X11Dialogs>(*this);
    return true;
}

// Tears down in dependency order: dialogs and menus first, as they still use the display and this
// platform, then the run loop registrations, then NanoVG, its GL context, the window and the
// colormap. The inner block ends the trap while the display is still open.
X11Platform::~X11Platform()
{
    *alive_ = false;
    if (!display_)
        return;
    {
        XErrorTrap trap(display_);
        dialogs_.reset();
        menus_.reset();
        setRunLoop(nullptr);
        if (gl_) {
            // NanoVG's buffers and textures go with its context; it needs to be current.
            if (vg_ && makeCurrent(windowAlive_ ? window_ : 0)) {
                gl::deleteContext(vg_);
                restoreHost();
            }
            vg_ = nullptr;
            // GLX puts off destroying a context for as long as it is current, so ours is released
            // first.
            if (glXGetCurrentContext() == gl_)
                glXMakeCurrent(display_, None, nullptr);
            glXDestroyContext(display_, gl_);
        }
        // If the host has already destroyed the window, its id is no longer valid.
        if (window_ && windowAlive_)
            XDestroyWindow(display_, window_);
        if (colormap_)
            XFreeColormap(display_, colormap_);
    }
    if (visual_)
        XFree(visual_);
    // A callback of ours further up the stack may still hold the connection; it closes
    // when that returns.
    connection_.reset();
    display_ = nullptr;
}

X11Platform::Connection::~Connection()
{
    XErrorTrap::closeDisplay(display);
}

// [SECTION] run loop and clock ----------------------------------------------------------------

void X11Platform::setRunLoop(RunLoop* loop)
{
    // Setting the same loop again changes nothing, so a host may repeat the call without doubling
    // registrations. Otherwise the old loop is told to forget us before the new one is stored.
    // Null only unregisters, which is how the destructor uses it.
    if (loop == loop_)
        return;
    if (loop_) {
        if (watching_)
            loop_->unwatch(this);
        if (registeredIntervalMs_)
            loop_->stopTimer(this);
    }
    watching_ = false;
    registeredIntervalMs_ = 0;
    loop_ = loop;
    if (!loop_ || !display_)
        return;
    watching_ = loop_->watch(ConnectionNumber(display_), this);
    // A clock started before there was a loop has only been noted in clockOn_ and
    // clockIntervalMs_; it gets its timer here.
    registerClock();
    // Events that arrived before there was a loop are already queued inside Xlib, where the
    // descriptor no longer shows them.
    const std::shared_ptr<Connection> keep = connection_;
    // Has to stay last along with processEvents, since handling an event may destroy this
    // platform. The trap works on the local connection for the same reason.
    XErrorTrap trap(keep->display);
    processEvents();
}

// Brings the loop's timer in line with the wanted state, where 0 means no timer. An unchanged
// interval is left running instead of being restarted. If startTimer fails, the registered value
// stays 0 and the next call tries again.
void X11Platform::registerClock()
{
    const unsigned want = clockOn_ ? clockIntervalMs_ : 0;
    if (!loop_ || want == registeredIntervalMs_)
        return;
    if (registeredIntervalMs_)
        loop_->stopTimer(this);
    registeredIntervalMs_ = 0;
    if (want && loop_->startTimer(this, want))
        registeredIntervalMs_ = want;
}

void X11Platform::startClock(double rateHz)
{
    clockOn_ = true;
    // 60 Hz gives 16 ms, the fraction being cut off. Rates under 1 Hz count as 1 Hz, and rates
    // above 1000 Hz are held at 1 ms, because an interval of 0 would mean no timer.
    clockIntervalMs_ = std::max(1u, static_cast<unsigned>(1000.0 / std::max(rateHz, 1.0)));
    registerClock();
}

void X11Platform::stopClock()
{
    clockOn_ = false;
    registerClock();
}

// Both callbacks may end with this platform destroyed by a host call made from inside the
// view; the connection they hold outlives the trap that syncs it.
void X11Platform::onReadable()
{
    const std::shared_ptr<Connection> keep = connection_;
    XErrorTrap trap(keep->display);
    processEvents();
}

void X11Platform::onTimer()
{
    const std::shared_ptr<Connection> keep = connection_;
    XErrorTrap trap(keep->display);
    // Events come first, so the tick works with current size and visibility. False means that the
    // platform is gone, and then not even view_ may be read.
    if (processEvents())
        view_.clockTick();
}

// [SECTION] events ------------------------------------------------------------------------------

bool X11Platform::processEvents()
{
    // A local weak pointer outlives the platform: it expires when the destroyed platform drops
    // alive_, which is how the loop learns that display_ must not be used again. Callers have to
    // honour a false result in the same way.
    const std::weak_ptr<bool> alive = alive_;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // The input method's own events, and keys it composes into text it commits later.
        if (XFilterEvent(&event, None))
            continue;
        handle(event);
        if (alive.expired())
            return false;
    }
    return true;
}

void X11Platform::handle(XEvent& event)
{
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);  // the keyboard layout changed
        return;
    }
    if (dialogs_ && dialogs_->isOpen()) {
        // A dialog left open by a terminated component answers nothing more.
        if (!view_.hostAlive()) {
            view_.cancelDialog();
        } else if (dialogs_->handle(event)) {
            return;
        } else if (event.type == ButtonPress && event.xany.window == window_) {
            dialogs_->raise();  // the editor is behind a modal dialog
            return;
        }
    }
    if (menus_ && menus_->handle(event))
        return;
    const Window w = event.xany.window;
    if (w == window_ && (event.type == ButtonPress || event.type == ButtonRelease || event.type == MotionNotify)) {
        // Ctrl as well as Shift: some desktops take Shift-drags for themselves.
        const unsigned state = event.type == MotionNotify ? event.xmotion.state : event.xbutton.state;
        view_.setFine((state & (ShiftMask | ControlMask)) != 0);
    }
    switch (event.type) {
    case Expose:
        if (w == window_ && event.xexpose.count == 0)
            view_.setNeedsFrame();
        break;
    case ConfigureNotify:
        if (w == window_) {
            pixelWidth_ = event.xconfigure.width;
            pixelHeight_ = event.xconfigure.height;
            view_.updateDrawableSize();
            view_.updateClock();
        }
        break;
    case MapNotify:
    case UnmapNotify:
        if (event.xmap.window == window_)
            mapped_ = event.type == MapNotify;
        else if (event.xmap.window == parent_)
            parentMapped_ = event.type == MapNotify;
        view_.updateClock();
        break;
    case VisibilityNotify:
        if (w == window_) {
            obscured_ = event.xvisibility.state == VisibilityFullyObscured;
            view_.updateClock();
        }
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window_) {
            windowAlive_ = false;  // the host destroyed its window, and ours with it
            view_.updateClock();
        }
        break;
    case ButtonPress:
        if (w != window_)
            break;
        if (event.xbutton.button == Button1)
            view_.mouseDown(static_cast<float>(event.xbutton.x / ratio_), static_cast<float>(event.xbutton.y / ratio_));
        else if (event.xbutton.button == Button3)
            view_.rightMouseDown(static_cast<float>(event.xbutton.x / ratio_),
                                 static_cast<float>(event.xbutton.y / ratio_));
        else if (event.xbutton.button >= Button4 && event.xbutton.button <= 7) {
            // Buttons 4 and 5 are the wheel's notches up and down, 6 and 7 left and right.
            const unsigned b = event.xbutton.button;
            view_.wheel(static_cast<float>(event.xbutton.x / ratio_), static_cast<float>(event.xbutton.y / ratio_),
                        b == Button4 ? 1.0f : b == Button5 ? -1.0f : 0.0f, b == 7 ? 1.0f : b == 6 ? -1.0f : 0.0f);
        }
        break;
    case ButtonRelease:
        if (w == window_ && event.xbutton.button == Button1)
            view_.mouseUp(static_cast<float>(event.xbutton.x / ratio_), static_cast<float>(event.xbutton.y / ratio_));
        break;
    case MotionNotify: {
        if (w != window_)
            break;
        // Only the latest position of a burst matters; a motion after a button event is
        // not part of the burst.
        while (XEventsQueued(display_, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(display_, &next);
            if (next.type != MotionNotify || next.xmotion.window != window_)
                break;
            XNextEvent(display_, &event);
        }
        const float x = static_cast<float>(event.xmotion.x / ratio_), y = static_cast<float>(event.xmotion.y / ratio_);
        if (event.xmotion.state & Button1Mask)
            view_.mouseDragged(x, y);
        else
            view_.mouseMoved(x, y);
        break;
    }
    case EnterNotify:
    case LeaveNotify:
        if (w == window_)
            view_.mouseMoved(static_cast<float>(event.xcrossing.x / ratio_),
                             static_cast<float>(event.xcrossing.y / ratio_));
        break;
    case PropertyNotify:
        if (w == root_ && event.xproperty.atom == resourceManager_) {
            const double ratio = pixelRatioOf(display_, root_);
            if (ratio != ratio_) {
                ratio_ = ratio;
                view_.pixelRatioChanged();  // the window keeps its pixels until the host resizes it
            }
        }
        break;
    default:
        break;
    }
}

// Partly covered still counts as visible. The flags come from the events in handle, which calls
// updateClock after changing them.
bool X11Platform::visible() const
{
    return windowAlive_ && mapped_ && parentMapped_ && !obscured_ && pixelWidth_ > 0 && pixelHeight_ > 0;
}

void X11Platform::setSize(double widthPoints, double heightPoints)
{
    if (!windowAlive_)
        return;
    const int w = static_cast<int>(std::lround(widthPoints * ratio_));
    const int h = static_cast<int>(std::lround(heightPoints * ratio_));
    if (w <= 0 || h <= 0)
        return;
    XErrorTrap trap(display_);
    if (w != pixelWidth_ || h != pixelHeight_)
        XResizeWindow(display_, window_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The new size is noted at once, so frames drawn before the ConfigureNotify arrives already
    // use it.
    pixelWidth_ = w;
    pixelHeight_ = h;
}

void X11Platform::popUp(Menu menu, float x, float y, int positioningItem)
{
    if (!windowAlive_ || !menus_)
        return;
    XErrorTrap trap(display_);
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Converts points in the view to root pixels, as X11Menus::open expects. The server does the
    // translation, so it holds however deeply the host has nested the window.
    if (!XTranslateCoordinates(display_, window_, root_, static_cast<int>(std::lround(x * ratio_)),
                               static_cast<int>(std::lround(y * ratio_)), &rootX, &rootY, &child))
        return;
    menus_->open(std::move(menu), rootX, rootY, positioningItem);
}

// With the editor's window gone it returns false and done is not run.
bool X11Platform::showDialog(DialogSpec spec, std::function<void(const DialogResult&)> done)
{
    if (!windowAlive_ || !dialogs_)
        return false;
    XErrorTrap trap(display_);
    return dialogs_->open(std::move(spec), std::move(done));
}

void X11Platform::closeDialog()
{
    if (!dialogs_)
        return;
    XErrorTrap trap(display_);
    dialogs_->close();
}

Window X11Platform::createDialogWindow(int x, int y, int width, int height, long eventMask)
{
    XSetWindowAttributes wa{};
    wa.background_pixel = backgroundPixel(*visual_);
    wa.event_mask = eventMask;
    return createTopWindow(x, y, width, height, wa, CWBackPixel | CWEventMask);
}

// The caller names in valueMask the fields it has set in wa; colormap and border are added here
// because the visual may differ from the root's. The window is returned unmapped, and the caller
// has to destroy it.
Window X11Platform::createTopWindow(int x, int y, int width, int height, XSetWindowAttributes wa,
                                    unsigned long valueMask)
{
    wa.colormap = colormap_;  // the GLX visual's, so the view's context draws into it
    wa.border_pixel = 0;
    return XCreateWindow(display_, root_, x, y, static_cast<unsigned>(std::max(width, 1)),
                         static_cast<unsigned>(std::max(height, 1)), 0, visual_->depth, InputOutput, visual_->visual,
                         valueMask | CWColormap | CWBorderPixel, &wa);
}

// Climbs from the host's parent window to the one carrying WM_STATE, the property a window manager
// puts on the top-level windows it manages. If none has it, the window directly under the root is
// returned: with parent, A, B, root that is B. The result is 0 when a query fails or the root is
// not reached within 64 steps.
Window X11Platform::hostTopLevel()
{
    // With True the atom is not created; None means nobody has used the name on this server, and
    // the property test is skipped.
    const Atom wmState = XInternAtom(display_, "WM_STATE", True);
    Window w = parent_, below = 0;
    // A host nests its windows a few levels deep; a loop in a broken tree ends here too.
    for (int depth = 0; depth < 64 && w && w != root_; ++depth) {
        if (wmState) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // A length of 0 fetches no data. The returned type alone tells whether the property
            // exists.
            const bool managed = XGetWindowProperty(display_, w, wmState, 0, 0, False, AnyPropertyType, &type,
                                                    &format, &items, &after, &data) == Success && type != None;
            if (data)
                XFree(data);
            if (managed)
                return w;
        }
        below = w;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        w = parent;
    }
    return w == root_ ? below : 0;
}

bool X11Platform::editorOnScreen(int& x, int& y, int& width, int& height)
{
    if (!windowAlive_)
        return false;
    Window child = 0;
    if (!XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child))
        return false;
    width = pixelWidth_;
    height = pixelHeight_;
    return true;
}

Window X11Platform::createPopupWindow(int x, int y, int width, int height)
{
    XSetWindowAttributes wa{};
    // The window manager neither places nor decorates such a window, so it appears exactly where
    // the menu code put it.
    wa.override_redirect = True;
    wa.background_pixel = backgroundPixel(*visual_);
    wa.save_under = True;
    wa.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                    EnterWindowMask | LeaveWindowMask;
    return createTopWindow(x, y, width, height, wa, CWOverrideRedirect | CWBackPixel | CWSaveUnder | CWEventMask);
}

int X11Platform::screenWidth() const
{
    return DisplayWidth(display_, screen_);
}

int X11Platform::screenHeight() const
{
    return DisplayHeight(display_, screen_);
}

// [SECTION] GL frames -----------------------------------------------------------------------------

bool X11Platform::ensureContext()
{
    if (gl_)
        return true;
    if (glFailed_)
        return false;
    glFailed_ = true;  // until it worked
    using CreateContext = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    auto create = reinterpret_cast<CreateContext>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    // glXGetProcAddressARB may return a pointer even for a function the driver does not support,
    // so the extension list has to confirm it.
    if (!create || !hasExtension(display_, screen_, "GLX_ARB_create_context_profile"))
        return false;
    const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                              GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    // An unsupported version or profile is reported as an X error, which Xlib's default handler
    // would answer by ending the host's process.
    XErrorTrap trap(display_);
    GLXContext context = create(display_, config_, nullptr, True, attributes);
    if (trap.failed() || !context) {
        if (context)
            glXDestroyContext(display_, context);
        return false;
    }
    gl_ = context;
    glFailed_ = false;
    return true;
}

// Remembers the host's current context, display and drawables, then makes ours current. Each
// success must be paired with restoreHost, and calls must not nest: a second one would record our
// own context as the host's. On failure the host's state is already back in place.
bool X11Platform::makeCurrent(Window window)
{
    hostContext_ = glXGetCurrentContext();
    hostDisplay_ = hostContext_ ? glXGetCurrentDisplay() : nullptr;
    hostDraw_ = hostContext_ ? glXGetCurrentDrawable() : 0;
    hostRead_ = hostContext_ ? glXGetCurrentReadDrawable() : 0;
    if (!gl_)
        return false;
    // Without a window (the host destroyed it) a 3.x context can still be made current with
    // no drawable at all, which is all that deleting its objects needs.
    const bool ok = window ? glXMakeCurrent(display_, window, gl_) : glXMakeContextCurrent(display_, None, None, gl_);
    if (!ok)
        restoreHost();
    return ok;
}

void X11Platform::restoreHost()
{
    // The host's context may belong to another connection and have separate draw and read
    // drawables, so all four values are needed. If it had none, ours is simply released.
    if (hostContext_ && hostDisplay_)
        glXMakeContextCurrent(hostDisplay_, hostDraw_, hostRead_, hostContext_);
    else
        glXMakeCurrent(display_, None, nullptr);
    hostContext_ = nullptr;
    hostDisplay_ = nullptr;
}

PanelPlatform::MarkScrollFn X11Platform::markScroll() const
{
    return gl::markScroll;  // the layer kept for the editor window moves the run
}

NVGcontext* X11Platform::beginFrame(int& pixelWidth, int& pixelHeight)
{
    if (!windowAlive_ || glFailed_ || !ensureContext() || !makeCurrent(window_))
        return nullptr;
    if (!vg_) {
        vg_ = gl::createContext(gl::kAntialias | gl::kStencilStrokes);
        if (!vg_) {
            glFailed_ = true;
            restoreHost();
            return nullptr;
        }
        loadPanelFonts(vg_);
    }
    // The editor window is cleared to one colour every frame, so the back end's layer may
    // keep what did not change. Menus and dialogs, other windows, draw without it.
    gl::keepLayer(vg_, true);
    if (!swapIntervalSet_) {
        swapIntervalSet_ = true;
        noSwapWait(window_);
    }
    glViewport(0, 0, pixelWidth_, pixelHeight_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pixelWidth = pixelWidth_;
    pixelHeight = pixelHeight_;
    return vg_;
}

void X11Platform::endFrame()
{
    glXSwapBuffers(display_, window_);
    restoreHost();
}

// Swapping must never wait for the display on the host's UI thread. The interval belongs
// to the drawable (EXT) or to the context's current one (MESA).
void X11Platform::noSwapWait(Window window)
{
    // The MESA function acts on the current context, so ours must be current when this is called.
    // Without either extension the interval stays as it is.
    if (hasExtension(display_, screen_, "GLX_EXT_swap_control")) {
        if (auto f = reinterpret_cast<void (*)(Display*, GLXDrawable, int)>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT"))))
            f(display_, window, 0);
    } else if (hasExtension(display_, screen_, "GLX_MESA_swap_control")) {
        if (auto f = reinterpret_cast<int (*)(unsigned)>(
                glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA"))))
            f(0);
    }
}

bool X11Platform::paintWindow(Window window, int pixelWidth, int pixelHeight,
                              const std::function<void(NVGcontext*)>& paint)
{
    if (!measuringContext() || !makeCurrent(window))
        return false;
    noSwapWait(window);
    glViewport(0, 0, pixelWidth, pixelHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const float r = static_cast<float>(ratio_);
    gl::keepLayer(vg_, false);
    nvgBeginFrame(vg_, static_cast<float>(pixelWidth) / r, static_cast<float>(pixelHeight) / r, r);
    paint(vg_);
    nvgEndFrame(vg_);
    glXSwapBuffers(display_, window);
    restoreHost();
    return true;
}

// Lets a menu be laid out before its own window exists. It is null when the context could not be
// made, for instance after the host destroyed the window before the first frame.
NVGcontext* X11Platform::measuringContext()
{
    if (vg_)
        return vg_;
    int w = 0, h = 0;
    if (beginFrame(w, h))  // creates the context on the view's window, draws nothing
        restoreHost();
    return vg_;
}

// [SECTION] pixel ratio ---------------------------------------------------------------------------

double X11Platform::screenPixelRatio()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1.0;
    double ratio = 1.0;
    {
        XErrorTrap trap(display);
        ratio = pixelRatioOf(display, DefaultRootWindow(display));
    }
    XErrorTrap::closeDisplay(display);
    return ratio;
}

}  // namespace corvane::view::x11
