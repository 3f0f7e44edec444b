#include "view/linux/XErrorTrap.h"

#include <vector>

namespace corvane::view::x11 {

namespace {

// UI thread only, like every Xlib call of ours. Nested traps share one installation.
int gDepth = 0;
XErrorHandler gPrevious = nullptr;
std::vector<Display*> gTrapped;  // the connections of the open traps
bool gFailed = false;

int recordError(Display* display, XErrorEvent* event)
{
    for (Display* d : gTrapped)
        if (d == display) {
            gFailed = true;
            return 0;
        }
    return gPrevious ? gPrevious(display, event) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display)
{
    if (gDepth++ == 0) {
        // Every request on our connection is made inside a trap, so whatever is still
        // unanswered is ours too.
        gPrevious = XSetErrorHandler(recordError);
        gFailed = false;
    }
    gTrapped.push_back(display_);
}

XErrorTrap::~XErrorTrap()
{
    if (gDepth == 1 && display_)
        XSync(display_, False);
    gTrapped.pop_back();
    if (--gDepth == 0) {
        XSetErrorHandler(gPrevious);
        gPrevious = nullptr;
    }
}

bool XErrorTrap::failed()
{
    XSync(display_, False);
    const bool failed = gFailed;
    gFailed = false;
    return failed;
}

void XErrorTrap::closeDisplay(Display* display)
{
    if (!display)
        return;
    {
        // Closing syncs: the last answers may still carry errors of ours.
        XErrorTrap trap(display);
        trap.failed();
        XCloseDisplay(display);
        trap.display_ = nullptr;  // the destructor must not sync the closed connection
    }
}

}  // namespace corvane::view::x11
