/*
 * Embeds the editor in a host window and keeps its size, pixel ratio and run loop in step with the
 * host. attached builds the panel view and its platform, and removed or the destructor takes them
 * down through detachPanelView. rect stays in the host's pixels, and each size passed to the panel
 * view is divided by the ratio into points. setFrame and attached may come in either order, so
 * both end in connectRunLoop, which does nothing until there is a platform.
 */
#include "vst3/ZRPlugView.h"

#include "view/PanelView.h"
#include "view/Platform.h"
#include "vst3/ZRVST3Effect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvane::vst3 {

using namespace Steinberg;

namespace {

constexpr const char* kPlatformType = "X11EmbedWindowID";

}  // namespace

ZRPlugView::ZRPlugView(ZRVST3Effect* component, std::shared_ptr<VST3ViewHost> host)
    : component_(component), host_(std::move(host)), ratio_(view::screenPixelRatio())
{
    rect = ViewRect(0, 0, view::editorPixels<int32>(ZRPanelDefaultSize.width, ratio_),
                    view::editorPixels<int32>(ZRPanelDefaultSize.height, ratio_));
    if (host_)
        host_->setPlugView(this);
}

ZRPlugView::~ZRPlugView()
{
    if (host_)
        host_->setPlugView(nullptr);
    // Covers a host that drops the view without calling removed; after removed it finds no panel
    // view and returns.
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
    // The size in points is taken with the old ratio, before the window can bring a new one. With
    // rect 800 pixels wide at ratio 1 and a window at ratio 2, the view first gets 400 points,
    // then requestSize asks for the 1600 pixels that make up the original 800 points.
    const double keptWidth = rect.getWidth() / ratio_, keptHeight = rect.getHeight() / ratio_;
    try {
        auto view = std::make_unique<view::ZRCompressorVST3PanelView>(keptWidth, keptHeight, host_);
        auto platform = view::createEmbeddedPlatform(*view, reinterpret_cast<uintptr_t>(parent));
        if (!platform)
            return kResultFalse;  // the view releases its panel on the way out
        // Ownership moves to the view on the next line, so this plain pointer is valid only as
        // long as the view is.
        platform_ = platform.get();
        view->attachPlatform(std::move(platform));
        view->setRatioListener([this](double widthPoints, double heightPoints) {
            ratio_ = platform_->pixelRatio();
            requestSize(widthPoints, heightPoints);
        });
        // Stored last: if a step above throws, panelView_ is still null, the local view is
        // destroyed and attached can be tried again.
        panelView_ = std::move(view);
    } catch (...) {
        platform_ = nullptr;
        return kResultFalse;
    }
    // The screen's ratio moved since rect was measured: the window takes the host's pixels,
    // then asks for the size in points it had.
    const bool moved = platform_->pixelRatio() != ratio_;
    ratio_ = platform_->pixelRatio();
    if (moved)
        panelView_->setFrameSize(rect.getWidth() / ratio_, rect.getHeight() / ratio_);
    connectRunLoop();
    const tresult result = CPluginView::attached(parent, type);
    // Asked last, since the host may answer with onSize from inside the call, which needs the
    // panel view and the ratio in place.
    if (moved)
        requestSize(keptWidth, keptHeight);
    return result;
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
    // The base class has stored the new size in rect by now, so rect is read here and not newSize.
    if (panelView_)
        panelView_->setFrameSize(rect.getWidth() / pixelRatio(), rect.getHeight() / pixelRatio());
    return result;
}

tresult PLUGIN_API ZRPlugView::checkSizeConstraint(ViewRect* r)
{
    if (!r)
        return kInvalidArgument;
    const int32 minWidth = view::editorPixels<int32>(view::kEditorMinWidth, pixelRatio());
    const int32 minHeight = view::editorPixels<int32>(view::kEditorMinHeight, pixelRatio());
    // Only the right and bottom edges move, so the origin the host chose stays. There is no upper
    // limit.
    if (r->right - r->left < minWidth)
        r->right = r->left + minWidth;
    if (r->bottom - r->top < minHeight)
        r->bottom = r->top + minHeight;
    return kResultTrue;
}

double ZRPlugView::pixelRatio() const
{
    return platform_ ? platform_->pixelRatio() : ratio_;
}

void ZRPlugView::requestSize(double widthPoints, double heightPoints)
{
    ViewRect wanted(rect.left, rect.top, rect.left + view::editorPixels<int32>(widthPoints, pixelRatio()),
                    rect.top + view::editorPixels<int32>(heightPoints, pixelRatio()));
    // An equal size is not requested. rect itself is not changed here; that is left to onSize.
    if (plugFrame && (wanted.getWidth() != rect.getWidth() || wanted.getHeight() != rect.getHeight()))
        plugFrame->resizeView(this, &wanted);
}

tresult PLUGIN_API ZRPlugView::setFrame(IPlugFrame* frame)
{
    CPluginView::setFrame(frame);
    Linux::IRunLoop* loop = nullptr;
    if (!frame || frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk)
        loop = nullptr;
    // Holds the old loop until it has been withdrawn below, after the platform has moved off it.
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
    // The same loop keeps its adapter, so the platform is not registered anew.
    if (loop_ && loop_->host() == loop)
        return;
    // The platform lets go of the old adapter before that adapter is destroyed.
    platform_->setRunLoop(nullptr);
    loop_.reset();
    if (!loop)
        return;
    loop_ = std::make_unique<HostRunLoop>(loop);
    platform_->setRunLoop(loop_.get());
}

}  // namespace corvane::vst3
