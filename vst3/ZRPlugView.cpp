#include "vst3/ZRPlugView.h"

#include "view/PanelView.h"
#include "view/linux/X11Platform.h"
#include "vst3/ZRVST3Effect.h"

#include <cstdint>
#include <cstring>

namespace corvane::vst3 {

using namespace Steinberg;

namespace {

constexpr const char* kPlatformType = "X11EmbedWindowID";

}  // namespace

ZRPlugView::ZRPlugView(ZRVST3Effect* component, std::shared_ptr<VST3ViewHost> host, const ViewRect& size)
    : CPluginView(&size), component_(component), host_(std::move(host))
{
}

ZRPlugView::~ZRPlugView()
{
    detachPanelView();
    if (frameLoop_)
        component_->latencyReporter().withdrawRunLoop(frameLoop_);
}

tresult PLUGIN_API ZRPlugView::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API ZRPlugView::attached(void* parent, FIDString type)
{
    if (!parent || isPlatformTypeSupported(type) != kResultTrue || panelView_)
        return kResultFalse;
    try {
        auto view = std::make_unique<view::ZRCompressorVST3PanelView>(rect.getWidth(), rect.getHeight(), host_);
        auto platform = view::x11::X11Platform::create(*view, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)));
        if (!platform)
            return kResultFalse;  // the view releases its panel on the way out
        platform_ = platform.get();
        view->attachPlatform(std::move(platform));
        panelView_ = std::move(view);
    } catch (...) {
        platform_ = nullptr;
        return kResultFalse;
    }
    connectRunLoop();
    return CPluginView::attached(parent, type);
}

tresult PLUGIN_API ZRPlugView::removed()
{
    detachPanelView();
    return CPluginView::removed();
}

void ZRPlugView::detachPanelView()
{
    if (!panelView_)
        return;
    // Unregistered from the run loop by the platform, before the loop adapter goes.
    panelView_->detach();
    panelView_.reset();
    platform_ = nullptr;
    loop_.reset();
}

tresult PLUGIN_API ZRPlugView::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    const tresult result = CPluginView::onSize(newSize);
    if (panelView_)
        panelView_->setFrameSize(rect.getWidth(), rect.getHeight());
    return result;
}

tresult PLUGIN_API ZRPlugView::checkSizeConstraint(ViewRect* r)
{
    if (!r)
        return kInvalidArgument;
    if (r->right - r->left < kMinWidth)
        r->right = r->left + kMinWidth;
    if (r->bottom - r->top < kMinHeight)
        r->bottom = r->top + kMinHeight;
    return kResultTrue;
}

tresult PLUGIN_API ZRPlugView::setFrame(IPlugFrame* frame)
{
    CPluginView::setFrame(frame);
    Linux::IRunLoop* loop = nullptr;
    if (!frame || frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk)
        loop = nullptr;
    IPtr<Linux::IRunLoop> previous = frameLoop_;
    frameLoop_ = loop ? owned(loop) : nullptr;
    connectRunLoop();
    // The latency check may run on the frame's loop while the host context has none.
    if (previous != frameLoop_) {
        if (previous)
            component_->latencyReporter().withdrawRunLoop(previous);
        if (frameLoop_)
            component_->latencyReporter().offerRunLoop(frameLoop_);
    }
    return kResultTrue;
}

void ZRPlugView::connectRunLoop()
{
    if (!platform_)
        return;
    Linux::IRunLoop* loop = frameLoop_ ? frameLoop_.get() : component_->hostRunLoop();
    if (loop_ && loop_->host() == loop)
        return;
    platform_->setRunLoop(nullptr);
    loop_.reset();
    if (!loop)
        return;
    loop_ = std::make_unique<HostRunLoop>(loop);
    platform_->setRunLoop(loop_.get());
}

}  // namespace corvane::vst3
