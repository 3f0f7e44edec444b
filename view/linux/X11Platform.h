// The editor's X11 + GLX back end: its own display connection, a child window of the host's
// parent with a GLX visual (RGBA8, 8-bit stencil, double-buffered, own colormap), an OpenGL
// 3.3 core context with NanoVG's GL3 back end, events from the host's run loop turned into
// view calls, the frame clock on a run-loop timer, the pop-up menus and the dialogs.
//
// Every Xlib and GLX call of ours runs inside an XErrorTrap, so a bad window id or a parent
// destroyed by the host fails our requests without reaching the host's error handler. Every
// frame saves the host's current GL context, drawable and display and puts them back.
// [UI thread]
#pragma once

#include "view/PanelView.h"
#include "view/Platform.h"
#include "view/RunLoop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>

#include <functional>
#include <memory>

namespace corvane::view::x11 {

class X11Dialogs;
class X11Menus;

class X11Platform final : public EmbeddedPlatform, private RunLoop::Watcher, private RunLoop::Timer {
public:
    // Null when no display is reachable, the display has no suitable GLX visual, or parent is
    // not a window on it. The window is created and mapped; events flow once a run loop is set.
    static std::unique_ptr<X11Platform> create(ZRCompressorVST3PanelView& view, unsigned long parent);
    // Device pixels per view point on the default display's screen (Xft.dpi / 96, 1 without
    // the resource or a display), read through a connection of its own.
    static double screenPixelRatio();
    ~X11Platform() override;

    // --- EmbeddedPlatform
    void setRunLoop(RunLoop* loop) override;
    std::uintptr_t nativeWindow() const override { return window_; }

    RunLoop* runLoop() const { return loop_; }
    Window window() const { return window_; }
    Display* display() const { return display_; }

    // --- PanelPlatform
    double pixelRatio() const override { return ratio_; }
    bool visible() const override;
    void startClock(double rateHz) override;
    void stopClock() override;
    void setSize(double widthPoints, double heightPoints) override;
    NVGcontext* beginFrame(int& pixelWidth, int& pixelHeight) override;
    MarkScrollFn markScroll() const override;
    void endFrame() override;
    void popUp(Menu menu, float x, float y, int positioningItem) override;
    bool showDialog(DialogSpec spec, std::function<void(const DialogResult&)> done) override;
    void closeDialog() override;

    // --- for the menus
    // Draws one NanoVG frame in view points into another window of ours, of that size in
    // pixels, with the same context; false when there is none.
    bool paintWindow(Window window, int pixelWidth, int pixelHeight, const std::function<void(NVGcontext*)>& paint);
    NVGcontext* measuringContext();
    Window createPopupWindow(int x, int y, int width, int height);
    // A top-level window with our GLX visual, for the dialogs.
    Window createDialogWindow(int x, int y, int width, int height, long eventMask);
    // The host's top-level window around the editor: the ancestor the window manager
    // manages (it carries WM_STATE), else the child of the root. 0 when there is none.
    Window hostTopLevel();
    // The editor's window in root pixels; false when it is gone.
    bool editorOnScreen(int& x, int& y, int& width, int& height);
    int screenWidth() const;
    int screenHeight() const;
    // False once the platform is gone; held by code that calls out and comes back.
    std::weak_ptr<bool> liveness() const { return alive_; }

private:
    explicit X11Platform(ZRCompressorVST3PanelView& view);
    bool open(unsigned long parent);
    void onReadable() override;
    void onTimer() override;
    // Handles everything queued; false when the platform went away while doing so.
    bool processEvents();
    void handle(XEvent& event);
    bool ensureContext();
    bool makeCurrent(Window window);
    void restoreHost();
    Window createTopWindow(int x, int y, int width, int height, XSetWindowAttributes wa, unsigned long valueMask);
    void registerClock();
    void noSwapWait(Window window);

    struct Connection {
        explicit Connection(Display* d) : display(d) {}
        ~Connection();
        Display* display;
    };

    ZRCompressorVST3PanelView& view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<Connection> connection_;
    Display* display_ = nullptr;  // connection_'s
    int screen_ = 0;
    Window root_ = 0;
    Window parent_ = 0;
    Window window_ = 0;
    bool windowAlive_ = false;
    Colormap colormap_ = 0;
    XVisualInfo* visual_ = nullptr;
    GLXFBConfig config_ = nullptr;
    GLXContext gl_ = nullptr;
    bool glFailed_ = false;
    NVGcontext* vg_ = nullptr;
    Atom resourceManager_ = 0;
    double ratio_ = 1.0;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    bool mapped_ = false;
    bool parentMapped_ = false;
    bool obscured_ = false;
    // The host's GL binding, saved by beginFrame.
    Display* hostDisplay_ = nullptr;
    GLXDrawable hostDraw_ = 0, hostRead_ = 0;
    GLXContext hostContext_ = nullptr;
    bool swapIntervalSet_ = false;

    RunLoop* loop_ = nullptr;
    bool watching_ = false;
    bool clockOn_ = false;
    unsigned clockIntervalMs_ = 0;
    unsigned registeredIntervalMs_ = 0;

    std::unique_ptr<X11Menus> menus_;
    std::unique_ptr<X11Dialogs> dialogs_;
};

}  // namespace corvane::view::x11
