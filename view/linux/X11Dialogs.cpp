// [SECTION] opening and closing
// [SECTION] input method
// [SECTION] events
// [SECTION] clipboard
// [SECTION] drawing
#include "view/linux/X11Dialogs.h"

#include "view/linux/X11Platform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace corvane::view::x11 {

namespace {

// openInputMethod adds the input method's own events to this mask. StructureNotifyMask brings the
// MapNotify and FocusChangeMask the focus events that handle acts on.
constexpr long kDialogEvents = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                               FocusChangeMask | StructureNotifyMask;
// A preset name is short; a larger clipboard is cut here (and a transfer in parts refused).
constexpr long kMaxPasteBytes = 64 * 1024;

Atom atom(Display* d, const char* name)
{
    // False creates the atom when the server does not know it yet.
    return XInternAtom(d, name, False);
}

std::string latin1ToUtf8(const unsigned char* data, unsigned long n)
{
    std::string out;
    for (unsigned long i = 0; i < n; ++i) {
        const unsigned char c = data[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9
            // becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text a key would type without an input method.
std::string keysymText(KeySym sym)
{
    char buffer[8] = {};
    const int n = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(sym), buffer, sizeof buffer);
    // The count includes the terminating zero: "a" returns 2 and one byte is kept. Zero or a
    // negative count means no text.
    return n > 1 ? std::string(buffer, static_cast<size_t>(n - 1)) : std::string();
}

void setProperty(Display* d, Window w, Atom property, Atom type, int format, const void* data, int count)
{
    // The count is in elements, not bytes. For format 32 Xlib reads an array of longs, which is
    // why an Atom can be passed directly.
    XChangeProperty(d, w, property, type, format, PropModeReplace, static_cast<const unsigned char*>(data), count);
}

}  // namespace

// [SECTION] opening and closing ----------------------------------------------------------------

X11Dialogs::X11Dialogs(X11Platform& platform) : platform_(platform)
{
    // Interning can cost a round trip to the server, so the atoms that event handling compares
    // against are fetched once.
    Display* d = platform_.display();
    clipboard_ = atom(d, "CLIPBOARD");
    utf8_ = atom(d, "UTF8_STRING");
    // The property on the dialog's window into which the selection's owner writes the pasted text.
    pasteProperty_ = atom(d, "CORVANE_DEZUV_PASTE");
    incr_ = atom(d, "INCR");
    protocols_ = atom(d, "WM_PROTOCOLS");
    deleteWindow_ = atom(d, "WM_DELETE_WINDOW");
}

X11Dialogs::~X11Dialogs()
{
    // Closes without running the callback, which finishIfDone alone does.
    close();
}

bool X11Dialogs::open(DialogSpec spec, std::function<void(const DialogResult&)> done)
{
    // One dialog at a time: a refused call leaves the open dialog and its callback untouched, and
    // the new callback is not run.
    if (window_)
        return false;
    Display* d = platform_.display();
    dialog_.emplace(std::move(spec));
    layout_ = layoutDialog(platform_.measuringContext(), dialog_->spec());
    const double r = platform_.pixelRatio();
    // The layout is in units, the window in pixels. Rounding up keeps the last partial pixel:
    // 300.5 units at ratio 1.5 are 450.75, so 451 pixels. X does not accept a window of size 0,
    // hence the minimum.
    pixelWidth_ = std::max(1, static_cast<int>(std::ceil(layout_.width * r)));
    pixelHeight_ = std::max(1, static_cast<int>(std::ceil(layout_.height * r)));

    int ex = 0, ey = 0, ew = 0, eh = 0;
    platform_.editorOnScreen(ex, ey, ew, eh);
    // Centred on the editor, then kept on the screen: an editor at 100, 800 wide, puts a 400 pixel
    // dialog at 300. The inner max stops the upper bound from falling below 0 when the dialog is
    // larger than the screen, in which case it starts at 0.
    const int x = std::clamp(ex + (ew - pixelWidth_) / 2, 0, std::max(0, platform_.screenWidth() - pixelWidth_));
    const int y = std::clamp(ey + (eh - pixelHeight_) / 2, 0, std::max(0, platform_.screenHeight() - pixelHeight_));
    window_ = platform_.createDialogWindow(x, y, pixelWidth_, pixelHeight_, kDialogEvents);
    if (!window_) {
        dialog_.reset();
        return false;
    }
    // Stored only once the window exists, so a false return keeps no callback.
    done_ = std::move(done);

    const std::string& title = dialog_->spec().title;
    // The title and the hints below are set before XMapRaised, because a window manager reads them
    // when the window is mapped. WM_NAME serves older window managers, _NET_WM_NAME carries the
    // title as UTF-8.
    XStoreName(d, window_, title.c_str());
    setProperty(d, window_, atom(d, "_NET_WM_NAME"), utf8_, 8, title.data(), static_cast<int>(title.size()));
    XClassHint cls{const_cast<char*>("corvane-dezuv"), const_cast<char*>("Corvane Dezuv")};
    XSetClassHint(d, window_, &cls);
    if (const Window top = platform_.hostTopLevel())
        XSetTransientForHint(d, window_, top);
    const Atom type = atom(d, "_NET_WM_WINDOW_TYPE_DIALOG");
    setProperty(d, window_, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, &type, 1);
    const Atom modal = atom(d, "_NET_WM_STATE_MODAL");
    // Writing the state property directly is meant for windows not yet mapped; a mapped one has to
    // ask the window manager by message.
    setProperty(d, window_, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, &modal, 1);
    XSizeHints size{};
    size.flags = PPosition | PMinSize | PMaxSize;
    size.x = x;
    size.y = y;
    // Equal minimum and maximum fix the size, which suits a layout computed once per dialog.
    size.min_width = size.max_width = pixelWidth_;
    size.min_height = size.max_height = pixelHeight_;
    XSetWMNormalHints(d, window_, &size);
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(d, window_, &hints);
    // With this protocol the window's close button arrives as a ClientMessage; without it a window
    // manager may cut the whole X connection.
    XSetWMProtocols(d, window_, &deleteWindow_, 1);

    // Must be read before the dialog is mapped and takes the focus; close hands the focus back to
    // this window.
    XGetInputFocus(d, &previousFocus_, &previousRevert_);
    // Needs window_ for the input context, and completes the event mask before the window appears.
    openInputMethod();
    XMapRaised(d, window_);
    XFlush(d);
    return true;
}

void X11Dialogs::close()
{
    if (!window_)
        return;
    Display* d = platform_.display();
    // The input context refers to the window, so it goes before the window does.
    closeInputMethod();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == window_)  // else the window manager or the user has moved it on already
        XSetInputFocus(d, previousFocus_ ? previousFocus_ : PointerRoot, previousRevert_, CurrentTime);
    XDestroyWindow(d, window_);
    XFlush(d);
    // A zero window_ marks the dialog as closed: open accepts a new one, while handle, raise,
    // paint and a second close do nothing.
    window_ = 0;
    dialog_.reset();
    done_ = nullptr;
    pasteFrom_ = 0;
}

void X11Dialogs::raise()
{
    if (window_)
        XRaiseWindow(platform_.display(), window_);
}

// The callback may open another dialog or destroy this object, so callers must not touch a member
// after this returns.
void X11Dialogs::finishIfDone()
{
    if (!dialog_ || !dialog_->finished())
        return;
    // The result is copied and the callback moved out first, because close clears both. Closing
    // before the callback runs lets it call open, which refuses while a window exists.
    const DialogResult result = dialog_->result();
    auto done = std::move(done_);
    close();
    if (done)
        done(result);  // may open the next dialog, or end with the view gone
}

// [SECTION] input method -----------------------------------------------------------------------

void X11Dialogs::openInputMethod()
{
    Display* d = platform_.display();
    // The modifiers are Xlib's, for the whole process: ours come from XMODIFIERS as every X
    // client's do, and the host's are put back. Without a matching input method server
    // Xlib's own (compose sequences) answers.
    const char* before = XSetLocaleModifiers(nullptr);
    // The returned string belongs to Xlib and may not outlive the next call that sets modifiers,
    // so it is copied.
    const std::string saved = before ? before : "";
    if (XSetLocaleModifiers(""))
        im_ = XOpenIM(d, nullptr, nullptr, nullptr);
    if (!im_ && XSetLocaleModifiers("@im=none"))
        im_ = XOpenIM(d, nullptr, nullptr, nullptr);
    XSetLocaleModifiers(saved.c_str());
    if (!im_)
        return;  // keys go through XLookupString
    XIMCallback destroyed{reinterpret_cast<XPointer>(this), imDestroyed};
    // Without this callback im_ and ic_ would dangle after the input method server exits.
    XSetIMValues(im_, XNDestroyCallback, &destroyed, nullptr);

    XIMStyles* styles = nullptr;
    XIMStyle style = 0;
    // XGetIMValues returns null on success, otherwise the name of the argument that failed.
    if (!XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) && styles) {
        // In order of preference, and the first supported style ends the search. Neither style
        // asks the dialog to draw composed text itself.
        for (const XIMStyle want : {XIMStyle(XIMPreeditNothing | XIMStatusNothing), XIMStyle(XIMPreeditNone | XIMStatusNone)})
            for (unsigned short i = 0; i < styles->count_styles && !style; ++i)
                if (styles->supported_styles[i] == want)
                    style = want;
        XFree(styles);
    }
    if (style)
        ic_ = XCreateIC(im_, XNInputStyle, style, XNClientWindow, window_, XNFocusWindow, window_, nullptr);
    // After this point im_ and ic_ are either both set or both null, and null sends key down the
    // XLookupString path.
    if (!ic_) {
        XCloseIM(im_);
        im_ = nullptr;
        return;
    }
    // An input method may need events the dialog does not select. XSelectInput replaces the mask,
    // so the dialog's own events are passed again.
    unsigned long filtered = 0;
    XGetICValues(ic_, XNFilterEvents, &filtered, nullptr);
    XSelectInput(d, window_, kDialogEvents | static_cast<long>(filtered));
}

void X11Dialogs::closeInputMethod()
{
    // The context belongs to the input method and has to be destroyed before it.
    if (ic_)
        XDestroyIC(ic_);
    if (im_)
        XCloseIM(im_);
    ic_ = nullptr;
    im_ = nullptr;
}

// The input method's server went away; its contexts went with it.
void X11Dialogs::imDestroyed(XIM, XPointer self, XPointer)
{
    auto* dialogs = reinterpret_cast<X11Dialogs*>(self);
    // The handles are already invalid, so they are only forgotten, not closed. Later keys take the
    // XLookupString path.
    dialogs->im_ = nullptr;
    dialogs->ic_ = nullptr;
}

// [SECTION] events -----------------------------------------------------------------------------

bool X11Dialogs::handle(XEvent& event)
{
    if (!window_)
        return false;
    // An answer to a paste names its window as the requestor. True tells the caller that the event
    // belonged to the dialog.
    if (event.type == SelectionNotify && event.xselection.requestor == window_) {
        pasteArrived(event.xselection);
        return true;
    }
    if (event.xany.window != window_)
        return false;
    switch (event.type) {
    case Expose:
        // The count says how many Expose events are still to follow, so a burst is painted once,
        // at its last event.
        if (event.xexpose.count == 0)
            paint();
        break;
    case MapNotify:
        // Without a window manager nobody else gives the dialog the keyboard.
        XSetInputFocus(platform_.display(), window_, RevertToParent, CurrentTime);
        break;
    case FocusIn:
        // The input method composes for the context that has its focus, so it follows the
        // window's.
        if (ic_)
            XSetICFocus(ic_);
        break;
    case FocusOut:
        if (ic_)
            XUnsetICFocus(ic_);
        break;
    case KeyPress:
        key(event.xkey);
        break;
    case ButtonPress:
    case ButtonRelease:
        pointer(event.xbutton);
        break;
    case ClientMessage:
        if (event.xclient.message_type == protocols_ && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
            // Closing from the window manager counts as a cancel, and the callback still gets a
            // result.
            dialog_->cancel();
            finishIfDone();
        }
        break;
    default:
        break;
    }
    return true;
}

void X11Dialogs::key(XKeyEvent& event)
{
    char buffer[64];
    KeySym sym = NoSymbol;
    std::string text;
    if (ic_) {
        // The status tells which outputs were filled: the text, the keysym, both or neither.
        Status status = 0;
        int n = Xutf8LookupString(ic_, &event, buffer, sizeof buffer, &sym, &status);
        // On overflow no text is delivered and n is the size it needs. A 90-byte commit returns
        // 90, and the second lookup fetches it into a buffer of that size.
        if (status == XBufferOverflow) {
            std::vector<char> bigger(static_cast<size_t>(n));
            n = Xutf8LookupString(ic_, &event, bigger.data(), n, &sym, &status);
            if (status == XLookupChars || status == XLookupBoth)
                text.assign(bigger.data(), static_cast<size_t>(std::max(n, 0)));
        } else if (status == XLookupChars || status == XLookupBoth) {
            text.assign(buffer, static_cast<size_t>(std::max(n, 0)));
        }
        if (status != XLookupKeySym && status != XLookupBoth)
            sym = NoSymbol;  // a committed string of the input method, keycode 0
    } else {
        // XLookupString is asked for the keysym only; its Latin-1 bytes in the buffer are dropped
        // and the text is derived from the keysym as UTF-8.
        XLookupString(&event, buffer, sizeof buffer, &sym, nullptr);
        text = keysymText(sym);
    }

    using Key = Dialog::Key;
    const bool control = event.state & ControlMask, shift = event.state & ShiftMask;
    Dialog& dialog = *dialog_;
    bool changed = false;
    // Shift or Caps Lock yields the upper-case keysym, so both are accepted.
    if (control && (sym == XK_a || sym == XK_A)) {
        changed = dialog.key(Key::selectAll);
    } else if (control && (sym == XK_v || sym == XK_V)) {
        // Nothing changes yet: the text comes with a later event, and pasteArrived repaints.
        paste(event.time);
    } else {
        switch (sym) {
        case XK_Left: case XK_KP_Left: changed = dialog.key(Key::left, shift); break;
        case XK_Right: case XK_KP_Right: changed = dialog.key(Key::right, shift); break;
        case XK_Home: case XK_KP_Home: changed = dialog.key(Key::home, shift); break;
        case XK_End: case XK_KP_End: changed = dialog.key(Key::end, shift); break;
        case XK_BackSpace: changed = dialog.key(Key::backspace); break;
        case XK_Delete: case XK_KP_Delete: changed = dialog.key(Key::deleteForward); break;
        case XK_Return: case XK_KP_Enter: changed = dialog.key(Key::enter); break;
        case XK_Escape: changed = dialog.key(Key::escape); break;
        case XK_Tab: changed = dialog.key(Key::tab, shift); break;
        case XK_ISO_Left_Tab: changed = dialog.key(Key::backTab); break;
        case XK_space: changed = dialog.key(Key::space); break;
        default:
            // Strings committed by the input method arrive here too, with NoSymbol. Control and
            // Mod1 combinations are shortcuts and must not type their letter.
            if (!control && !(event.state & Mod1Mask))
                changed = dialog.type(text);
            break;
        }
    }
    // A finished dialog is closed instead of painted. `dialog` refers to an object that
    // finishIfDone destroys, so nothing may use it afterwards.
    if (dialog.finished())
        finishIfDone();
    else if (changed)
        paint();
}

void X11Dialogs::pointer(const XButtonEvent& event)
{
    if (event.button != Button1)
        return;
    // Events are in window pixels, the layout in units: pixel 300 at ratio 1.5 is unit 200.
    const double r = platform_.pixelRatio();
    const float x = static_cast<float>(event.x / r), y = static_cast<float>(event.y / r);
    const int button = dialogButtonAt(layout_, x, y);
    Dialog& dialog = *dialog_;
    if (event.type == ButtonPress) {
        dialog.pressButton(button);
        // A negative index means that no button was hit, so the click may be meant for the text
        // field.
        if (button < 0 && layout_.field.contains(x, y)) {
            dialog.focusField();
            dialog.field().setCaret(dialogFieldOffsetAt(platform_.measuringContext(), dialog, layout_, x),
                                    (event.state & ShiftMask) != 0);
        }
        paint();
        return;
    }
    // Read before releaseButton, which can change it. A release with no button held has nothing to
    // redraw.
    const bool wasPressed = dialog.pressedButton() >= 0;
    dialog.releaseButton(button);
    if (dialog.finished())
        finishIfDone();
    else if (wasPressed)
        paint();
}

// [SECTION] clipboard --------------------------------------------------------------------------

void X11Dialogs::paste(Time time)
{
    if (!dialog_->fieldFocused())
        return;
    // The owner answers with a SelectionNotify (the server does at once when there is none).
    pasteFrom_ = clipboard_;
    // Kept so that the second request, for the primary selection, carries the time of the same key
    // press.
    pasteTime_ = time;
    XConvertSelection(platform_.display(), clipboard_, utf8_, pasteProperty_, window_, time);
}

void X11Dialogs::pasteArrived(const XSelectionEvent& event)
{
    // Drops answers nobody is waiting for, such as a second one to a request already served.
    if (!pasteFrom_ || event.selection != pasteFrom_)
        return;
    Display* d = platform_.display();
    const Atom from = pasteFrom_;
    // Cleared before the answer is read, so one request accepts one answer; the fallback below
    // sets it again.
    pasteFrom_ = 0;
    if (event.property == None) {
        // If the primary selection is refused as well, `from` is no longer the clipboard and the
        // paste ends without text.
        if (from == clipboard_) {  // nothing on the clipboard: the primary selection
            pasteFrom_ = XA_PRIMARY;
            XConvertSelection(d, XA_PRIMARY, utf8_, pasteProperty_, window_, pasteTime_);
        }
        return;
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length is counted in 32-bit units: 65536 / 4 = 16384. Text comes in format 8; data of
    // another format leaves `text` empty.
    if (XGetWindowProperty(d, window_, pasteProperty_, 0, kMaxPasteBytes / 4, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 8) {
        if (type == utf8_)
            text.assign(reinterpret_cast<const char*>(data), items);
        else if (type == XA_STRING)
            text = latin1ToUtf8(data, items);
        // INCR, a transfer in parts, is not taken up: the owner gives up on it.
    }
    // Xlib allocates the buffer even for an empty property, so it is freed whether or not its
    // contents were used.
    if (data)
        XFree(data);
    // Removes the transferred copy from the window, so the next paste starts with a fresh
    // property.
    XDeleteProperty(d, window_, pasteProperty_);
    if (dialog_->type(text))
        paint();
}

// [SECTION] drawing ----------------------------------------------------------------------------

void X11Dialogs::paint()
{
    if (!window_)
        return;
    // Uses the layout that open computed, the same one pointer tests clicks against, so what is
    // drawn and what reacts stay in the same place.
    platform_.paintWindow(window_, pixelWidth_, pixelHeight_,
                          [&](NVGcontext* vg) { paintDialog(vg, *dialog_, layout_); });
}

}  // namespace corvane::view::x11
