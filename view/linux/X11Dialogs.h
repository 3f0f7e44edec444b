// The editor's dialog as a top-level window of our own, drawn with NanoVG on the view's GL
// context: transient for the host's top-level window, centred over the editor, marked modal
// for the window manager. Keys go through the X input method (Xutf8LookupString) when one
// can be opened, else through XLookupString with the keysym's text. Ctrl+V asks for the
// CLIPBOARD (then PRIMARY) as UTF8_STRING and pastes when the owner answers; nothing waits.
// Everything runs from the platform's event handling, inside its X error trap. [UI thread]
#pragma once

#include "view/Dialog.h"
#include "view/DialogPainter.h"

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane::view::x11 {

class X11Platform;

class X11Dialogs {
public:
    explicit X11Dialogs(X11Platform& platform);
    ~X11Dialogs();  // closes an open dialog unanswered
    X11Dialogs(const X11Dialogs&) = delete;
    X11Dialogs& operator=(const X11Dialogs&) = delete;

    bool open(DialogSpec spec, std::function<void(const DialogResult&)> done);
    // Closes the window; done is not run.
    void close();
    bool isOpen() const { return window_ != 0; }
    Window window() const { return window_; }
    void raise();
    // Takes the events of the dialog window. Running done is the last thing it does.
    bool handle(XEvent& event);

private:
    void openInputMethod();
    void closeInputMethod();
    void key(XKeyEvent& event);
    void paste(Time time);
    void pasteArrived(const XSelectionEvent& event);
    void pointer(const XButtonEvent& event);
    void paint();
    // Ends the dialog once the model has a result: window gone, then done.
    void finishIfDone();
    static void imDestroyed(XIM im, XPointer self, XPointer);

    X11Platform& platform_;
    std::optional<Dialog> dialog_;
    DialogLayout layout_;
    std::function<void(const DialogResult&)> done_;
    Window window_ = 0;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    Window previousFocus_ = 0;
    int previousRevert_ = RevertToParent;
    Atom clipboard_ = 0, utf8_ = 0, pasteProperty_ = 0, incr_ = 0, protocols_ = 0, deleteWindow_ = 0;
    Atom pasteFrom_ = 0;  // the selection asked for, 0 when no paste is pending
    Time pasteTime_ = CurrentTime;
};

}  // namespace corvane::view::x11
