// The editor as a CLAP host sees it: the "x11" API, embedded only. Between set_parent and
// destroy it owns the editor view and its X11 window. CLAP 1.1 offers timers but no file
// descriptor support, so the X connection is read on a timer of our own besides the frame
// clock's. [main thread]
//
// Sizes towards the host are pixels; the editor view measures points of pixels / the
// screen's pixel ratio (Xft.dpi / 96), which the editor reads itself: set_scale is answered
// false, as CLAP asks of a plug-in that takes the scale from the system.
#pragma once

#include "view/RunLoop.h"

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <map>
#include <memory>

namespace corvane::view {
class EmbeddedPlatform;
class ZRCompressorVST3PanelView;
}  // namespace corvane::view

namespace corvane::clapbinding {

class ClapPlugin;
class ClapViewHost;

class ClapEditor final : private view::RunLoop {
public:
    static constexpr int kMinWidth = 360;  // points
    static constexpr int kMinHeight = 240;
    static constexpr unsigned kEventPollMs = 8;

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
    void updateEventTimer();

    ClapPlugin& plugin_;
    const clap_host* host_;
    const clap_host_timer_support* timers_ = nullptr;
    const clap_host_gui* hostGui_ = nullptr;
    std::shared_ptr<ClapViewHost> viewHost_;
    std::unique_ptr<view::ZRCompressorVST3PanelView> panelView_;
    view::EmbeddedPlatform* platform_ = nullptr;  // owned by panelView_
    double widthPoints_, heightPoints_;
    double ratio_ = 1.0;  // the pixel ratio while no window is attached
    std::map<clap_id, Timer*> timerIds_;
    std::map<Timer*, clap_id> timerOf_;
    Watcher* watcher_ = nullptr;
    clap_id eventTimer_ = CLAP_INVALID_ID;
};

}  // namespace corvane::clapbinding
