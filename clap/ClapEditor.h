// The editor as a CLAP host sees it: the "x11" API, embedded only. Between set_parent and
// destroy it owns the editor view and its X11 window. CLAP 1.1 offers timers but no file
// descriptor support, so one host timer of 8 ms, registered while a window exists, reads the X
// connection and runs the frame clock's timers when they are due; nothing registers or drops
// a host timer from inside a timer callback, which some hosts do not survive. [main thread]
//
// Sizes towards the host are pixels; the editor view measures points of pixels / the
// screen's pixel ratio (Xft.dpi / 96), which the editor reads itself: set_scale is answered
// false, as CLAP asks of a plug-in that takes the scale from the system.
#pragma once

#include "view/RunLoop.h"

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <chrono>
#include <memory>
#include <vector>

namespace corvane::view {
class EmbeddedPlatform;
class ZRCompressorVST3PanelView;
}  // namespace corvane::view

namespace corvane::clapbinding {

class ClapPlugin;
class ClapViewHost;

class ClapEditor final : private view::RunLoop {
public:
    static constexpr unsigned kTickMs = 8;

    ClapEditor(ClapPlugin& plugin, const clap_host* host);
    ~ClapEditor() override;

    static const clap_plugin_gui kGui;
    static const clap_plugin_timer_support kTimerSupport;

    // The open editor's view (tests).
    view::ZRCompressorVST3PanelView* panelView() const { return panelView_.get(); }

    bool setParent(const clap_window* window);
    void size(uint32_t& width, uint32_t& height) const;
    bool setSize(uint32_t width, uint32_t height);
    void adjust(uint32_t& width, uint32_t& height) const;
    void onTimer(clap_id id);

private:
    // --- view::RunLoop over the host's timers
    bool watch(int fd, Watcher* watcher) override;
    void unwatch(Watcher* watcher) override;
    bool startTimer(Timer* timer, unsigned intervalMs) override;
    void stopTimer(Timer* timer) override;

    double pixelRatio() const;
    void detachPanelView();

    ClapPlugin& plugin_;
    const clap_host* host_;
    const clap_host_timer_support* timers_ = nullptr;
    const clap_host_gui* hostGui_ = nullptr;
    std::shared_ptr<ClapViewHost> viewHost_;
    std::unique_ptr<view::ZRCompressorVST3PanelView> panelView_;
    view::EmbeddedPlatform* platform_ = nullptr;  // owned by panelView_
    double widthPoints_, heightPoints_;
    double ratio_ = 1.0;  // the pixel ratio while no window is attached
    struct Scheduled {
        Timer* timer;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point last;
    };
    std::vector<Scheduled> scheduled_;
    Watcher* watcher_ = nullptr;
    clap_id tick_ = CLAP_INVALID_ID;
};

}  // namespace corvane::clapbinding
