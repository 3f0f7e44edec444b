// Catches X errors on our own display connection for the length of a scope. Xlib's error
// handler is process-wide and its default one exits the process, so a bad window id from a
// host must never reach it: while a trap is open, errors on our connection are recorded and
// every other connection's errors go to the handler that was installed before (the host's).
// The previous handler is put back when the outermost trap closes. [UI thread]
#pragma once

#include <X11/Xlib.h>

namespace corvane::view::x11 {

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();  // syncs, then restores the previous handler
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server's answers to everything sent so far; true if any failed since
    // the trap opened (or since the last check).
    bool failed();

    // XCloseDisplay with the connection's last errors caught.
    static void closeDisplay(Display* display);

private:
    Display* display_;
};

}  // namespace corvane::view::x11
