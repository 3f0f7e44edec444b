// The editor as the host sees it: an IPlugView on "X11EmbedWindowID" parents. Between
// attached and removed it owns the editor view and its X11 window; the run loop that drives
// them comes from the plug frame (setFrame, before or after attached), else from the host
// context the component was initialized with. [UI thread]
//
// Its rectangles are pixels, as VST 3 has them on Linux; the editor view measures in points
// of pixels / the screen's pixel ratio (Xft.dpi / 96). When the ratio changes while open, the
// view keeps its pixels and asks the host, through the plug frame, for the pixels of the
// size in points it had; whatever the host answers with onSize is the new size.
#pragma once

#include "vst3/HostRunLoop.h"
#include "vst3/VST3ViewHost.h"

#include "public.sdk/source/common/pluginview.h"

#include <memory>

namespace corvane::view {
class EmbeddedPlatform;
class ZRCompressorVST3PanelView;
}  // namespace corvane::view

namespace corvane::vst3 {

class ZRVST3Effect;

class ZRPlugView final : public Steinberg::CPluginView {
public:

    // Sized by default for the screen's current pixel ratio.
    ZRPlugView(ZRVST3Effect* component, std::shared_ptr<VST3ViewHost> host);
    ~ZRPlugView() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API removed() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE { return Steinberg::kResultTrue; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) SMTG_OVERRIDE;

    // The editor view while attached (tests and the latency reporter's seam).
    view::ZRCompressorVST3PanelView* panelView() const { return panelView_.get(); }

private:
    void detachPanelView();
    double pixelRatio() const;
    // Asks the host for the pixels of a size in points.
    void requestSize(double widthPoints, double heightPoints);
    // Hands the best run loop there is to the platform.
    void connectRunLoop();

    Steinberg::IPtr<ZRVST3Effect> component_;
    std::shared_ptr<VST3ViewHost> host_;
    std::unique_ptr<view::ZRCompressorVST3PanelView> panelView_;
    view::EmbeddedPlatform* platform_ = nullptr;  // owned by panelView_
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> frameLoop_;
    std::unique_ptr<HostRunLoop> loop_;
    double ratio_ = 1.0;  // the pixel ratio of rect while no window is attached
};

}  // namespace corvane::vst3
