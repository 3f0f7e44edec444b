// The editor view's core: creation and teardown, the value cache and the gesture bridge to
// the host, and the frames. The frame clock, the pointer input, the menus and the preset
// dialogs are the class's other files (PanelViewClock, PanelViewInput, PanelViewMenus,
// PanelViewPresets).
// [SECTION] creation and teardown
// [SECTION] values and the bridge
// [SECTION] frames
#include "view/PanelView.h"

#include "effect/ParamTable.h"
#include "panels/Theme.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

#include <nanovg.h>

namespace corvane::view {

namespace {

// The default time source when the constructor gets no clock. It does not jump when the wall clock
// is set, which would upset the press timing.
double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// This and the two functions below let the panel call back through plain function pointers. The
// context must be the view itself, as frameCallbacks() sets it.
float panelValueThunk(void* context, uint32_t id)
{
    return static_cast<ZRCompressorVST3PanelView*>(context)->panelValue(id);
}

void panelSetValueThunk(void* context, uint32_t id, float value, int32_t phase)
{
    static_cast<ZRCompressorVST3PanelView*>(context)->panelSetValue(id, value, phase);
}

size_t copyTapThunk(void* context, int32_t which, float* left, float* right, size_t max)
{
    return static_cast<ZRCompressorVST3PanelView*>(context)->copyTap(which, left, right, max);
}

}  // namespace

// Converts panel units to view points and grows a side that is too small evenly about its centre:
// a rect 8 points too narrow starts 4 points further left and ends 4 points further right.
Rect anchorHitRect(float x, float y, float w, float h)
{
    Rect r{x * kPointsPerUnit, y * kPointsPerUnit, w * kPointsPerUnit, h * kPointsPerUnit};
    if (r.w < kMinHitPoints) {
        r.x -= (kMinHitPoints - r.w) * 0.5f;
        r.w = kMinHitPoints;
    }
    if (r.h < kMinHitPoints) {
        r.y -= (kMinHitPoints - r.h) * 0.5f;
        r.h = kMinHitPoints;
    }
    return r;
}

// [SECTION] creation and teardown ------------------------------------------------------------

ZRCompressorVST3PanelView::ZRCompressorVST3PanelView(double widthPoints, double heightPoints,
                                                     std::shared_ptr<desktop::ViewHost> host, Clock clock)
    : host_(std::move(host)),
      clock_(clock ? std::move(clock) : Clock(monotonicSeconds)),
      self_(std::make_shared<ZRCompressorVST3PanelView*>(this)),
      width_(widthPoints),
      height_(heightPoints),
      values_(desktop::Effect::kIdCount, 0.0f)
{
    // -1 reads as "off" wherever an option is compared with 0.5, until readValues() fills in the
    // host's values.
    viewOptions_.fill(-1.0f);
    input_.x = input_.y = -1.0f;
    // Without a live host no panel is made, so hostAlive() stays false and renderFrame() draws
    // nothing.
    if (host_ && host_->alive()) {
        panelOwner_ = &host_->effect();
        panel_ = panelOwner_->createPanel();
        readValues();
    }
}

ZRCompressorVST3PanelView::~ZRCompressorVST3PanelView()
{
    detach();
}

void ZRCompressorVST3PanelView::attachPlatform(std::unique_ptr<PanelPlatform> platform)
{
    platform_ = std::move(platform);
    warmup_ = 60;
    needsFrame_ = true;
    setFrameSize(width_, height_);
}

// The order matters: the clock stops first so that no tick meets a half-dismantled view, open
// gestures end while the host can still be reached, and host_ goes last. The destructor calls this
// too, so a view dropped without an explicit detach still cleans up.
void ZRCompressorVST3PanelView::detach()
{
    stopClock();
    // A drag or a wheel burst the editor's closing cuts short still ends for the host.
    if (host_ && host_->alive())
        for (uint32_t id : gestures_)
            host_->endEdit(id);
    gestures_.clear();
    // The platform deletes the GL context (and the NanoVG context with it) and the windows;
    // an open dialog goes with them, unanswered.
    platform_.reset();
    dialogOpen_ = false;
    // Also after the component was terminated: the effect that made the panel outlives this
    // view (the plug view holds the component), and a panel left behind would leak.
    if (panel_ && panelOwner_)
        panelOwner_->destroyPanel(panel_);
    // With both pointers null, a second call does not destroy the panel again.
    panel_ = nullptr;
    panelOwner_ = nullptr;
    host_.reset();
}

bool ZRCompressorVST3PanelView::hostAlive() const
{
    // Needs the panel as well as the host; the panel's callbacks and the frame code check this
    // before they touch the effect.
    return host_ && host_->alive() && panel_;
}

void ZRCompressorVST3PanelView::setNeedsFrame()
{
    needsFrame_ = true;
    setIdleSlowed(false);
}

// [SECTION] values and the bridge --------------------------------------------------------------

bool ZRCompressorVST3PanelView::readValues()
{
    if (!host_ || !host_->alive())
        return false;
    bool changed = false;
    for (const desktop::ParamSpec& spec : host_->effect().params()) {
        if (spec.id >= values_.size())
            continue;
        const float v = host_->value(spec.id);
        float& cached = values_[spec.id];
        // A NaN never equals the cached value, so a parameter holding one reports a change on
        // every read.
        if (v != cached || std::isnan(v)) {
            cached = v;
            changed = true;
        }
        // Keeps a second copy of the view options, indexed from ZRViewOptionFirst, which
        // frameCallbacks() hands to the panel as one array.
        if (spec.viewOnly && spec.id >= ZRViewOptionFirst && spec.id <= ZRViewOptionLast)
            viewOptions_[spec.id - ZRViewOptionFirst] = v;
    }
    return changed;
}

float ZRCompressorVST3PanelView::panelValue(uint32_t id)
{
    float out = 0.0f;
    // The effect may answer for an id itself; otherwise the cached host value counts, and an id
    // beyond the cache reads 0.
    if (hostAlive() && host_->effect().panelValue(id, out))
        return out;
    return id < values_.size() ? values_[id] : 0.0f;
}

void ZRCompressorVST3PanelView::panelSetValue(uint32_t id, float value, int32_t phase)
{
    if (!hostAlive())
        return;
    desktop::Effect& effect = host_->effect();
    desktop::ValueList edits;
    // The effect gets the first say. If it takes the action, its edits are written instead of this
    // value, and the cache is read again because they may touch other parameters.
    if (effect.panelAction(id, phase, edits)) {
        for (const auto& [editId, editValue] : edits)
            writeParam(editId, editValue);
        readValues();
        return;
    }
    const desktop::ParamSpec* spec = effect.param(id);
    if (!spec)
        return;
    // NaN would pass both comparisons of a clamp; it means "the default" everywhere else.
    float v = std::isnan(value) ? spec->defaultValue : std::clamp(value, spec->minValue, spec->maxValue);
    if (spec->minValue > spec->maxValue)
        v = spec->minValue;
    values_[id] = v;
    const bool open = gestures_.count(id) != 0;
    // Phase 0 opens a gesture, 2 closes it, and other phases continue it. A drag sent as 0, 1, 1,
    // 2 reaches the host as one beginEdit, four performEdit and one endEdit; a lone 1 becomes a
    // complete edit of its own.
    switch (phase) {
    case 0:
        // A repeated phase 0 must not begin twice, since a single endEdit follows.
        if (!open) {
            host_->beginEdit(id);
            gestures_.insert(id);
        }
        host_->performEdit(id, v);
        break;
    case 2:
        // An end without a start still gets its beginEdit, so the host sees a matched pair.
        if (!open)
            host_->beginEdit(id);
        host_->performEdit(id, v);
        host_->endEdit(id);
        gestures_.erase(id);
        break;
    default:
        if (open) {
            host_->performEdit(id, v);
        } else {
            host_->beginEdit(id);
            host_->performEdit(id, v);
            host_->endEdit(id);
        }
        break;
    }
}

size_t ZRCompressorVST3PanelView::copyTap(int32_t channel, float* left, float* right, size_t max)
{
    return hostAlive() ? host_->effect().copyTap(channel, left, right, max) : 0;
}

// [SECTION] frames -----------------------------------------------------------------------------

void ZRCompressorVST3PanelView::renderFrame()
{
    // Written as a negated test so that a NaN size is refused as well.
    if (!(width_ > 0 && height_ > 0) || pixelWidth_ <= 0 || !platform_ || !hostAlive())
        return;
    int pw = 0, ph = 0;
    NVGcontext* vg = platform_->beginFrame(pw, ph);
    if (!vg)
        return;
    // Cleared before drawing, so a request made while the panel draws survives for the next frame.
    // When beginFrame() gives no context the flag stays set.
    needsFrame_ = false;
    drawFrame(vg, pw);
    platform_->endFrame();
    ++framesDrawn_;
}

void ZRCompressorVST3PanelView::drawFrame(NVGcontext* vg, int pixelWidth)
{
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    // The drawable may lag the ratio by one ConfigureNotify; draw at the ratio it has.
    const float ratio = static_cast<float>(pixelWidth) / w;
    nvgBeginFrame(vg, w, h, ratio);
    // From here on the panel draws in its own units; uw and uh are the view's size in them.
    nvgScale(vg, kPointsPerUnit, kPointsPerUnit);
    const float uw = w / kPointsPerUnit, uh = h / kPointsPerUnit;

    app::panels::theme::background(vg, uw, uh);

    desktop::Effect& effect = host_->effect();
    ZRPanelCallbacks callbacks = frameCallbacks(ratio);
    effect.willDraw(callbacks, meter_);
    const desktop::InputRules rules = effect.inputRules();

    // A copy, so that the long press set below reaches the panel for this frame only.
    ZRPanelInput frameInput = input_;
    const double t = now();
    if (rules.longPress && input_.down && pressTime_ > 0 && !longPressSent_) {
        const float dx = input_.x - pressPointX_, dy = input_.y - pressPointY_;
        // Moving further than 10 from where the press began gives up the long press for good, as
        // pressTime_ becomes 0. An offset of (6, 8) is exactly 10 and still counts.
        if (std::sqrt(dx * dx + dy * dy) > 10.0f) {
            pressTime_ = 0;
        } else if (t - pressTime_ >= 0.5) {
            frameInput.longPress = 1;
            // Keeps a button held beyond half a second from sending a long press every frame.
            longPressSent_ = true;
        }
    }
    if (!input_.down)
        pressTime_ = 0;

    const int result = effect.drawPanel(panel_, vg, uw, uh, &frameInput, &callbacks, &meter_);
    applyEffectEdits();
    nvgEndFrame(vg);

    // The panel may have gone with a host call made from inside the frame.
    if (!hostAlive())
        return;
    // The panel has now seen these readings and one-time events. Clearing them makes a click or a
    // scroll step count in a single frame, while input_.down and the position stay.
    meter_ = ZRPanelMeter{};
    input_.pressed = input_.released = input_.doubleClick = 0;
    input_.scroll = input_.scrollX = 0;
    // Must follow the clearing above, which would otherwise wipe the input it brings in.
    nextPendingInput();
    // The panel's own result, the time since the last audio and a held button together decide
    // whether frames go on without a new request.
    wantsFrames_ = effect.keepDrawing(result != 0, t - lastAudio_, input_.down != 0);
}

ZRPanelCallbacks ZRCompressorVST3PanelView::frameCallbacks(float ratio)
{
    desktop::Effect& effect = host_->effect();
    // Zeroed first, so copyTap stays null for an effect without a tap.
    ZRPanelCallbacks callbacks{};
    callbacks.context = this;
    callbacks.value = panelValueThunk;
    callbacks.setValue = panelSetValueThunk;
    if (effect.usesTap())
        callbacks.copyTap = copyTapThunk;
    callbacks.splitLR = viewOptions_[ZRViewSplitLR - ZRViewOptionFirst] >= 0.5f ? 1 : 0;
    std::copy(viewOptions_.begin(), viewOptions_.end(), callbacks.viewOptions);
    // Points into presetName_, so it holds only until that string changes.
    callbacks.presetName = presetName_.c_str();
    // Pixels per panel unit rather than per point, to match the scale set in drawFrame().
    callbacks.pixelRatio = ratio * kPointsPerUnit;
    callbacks.beats = effect.beatSlots();
    callbacks.markScroll = platform_ ? platform_->markScroll() : nullptr;
    return callbacks;
}

// Takes a position in view points. Where widened rects overlap, the first anchor in the panel's
// order wins.
std::optional<Anchor> ZRCompressorVST3PanelView::anchorAt(float x, float y) const
{
    if (!panel_)
        return std::nullopt;
    const int count = ZRPanelMenuAnchorCount(panel_);
    for (int i = 0; i < count; ++i) {
        float ax = 0, ay = 0, aw = 0, ah = 0;
        int selected = -1, items = 0;
        const char* name = ZRPanelMenuAnchorInfo(panel_, i, &ax, &ay, &aw, &ah, &selected, &items);
        if (!name)
            continue;
        const Rect rect = anchorHitRect(ax, ay, aw, ah);
        if (!rect.contains(x, y))
            continue;
        Anchor anchor;
        anchor.name = name;
        anchor.rect = rect;
        anchor.selected = selected;
        for (int k = 0; k < items; ++k) {
            const char* text = ZRPanelMenuAnchorItem(panel_, i, k);
            // A missing text becomes an empty entry instead of being skipped, so positions in the
            // list still match the panel's item indices.
            anchor.items.emplace_back(text ? text : "");
        }
        return anchor;
    }
    return std::nullopt;
}

// An empty rect means there is no panel or no preset field. Unlike an anchor's, this rect is not
// widened to the minimum hit size.
Rect ZRCompressorVST3PanelView::presetRect() const
{
    float x = 0, y = 0, w = 0, h = 0;
    if (!panel_ || !ZRPanelPresetRect(panel_, &x, &y, &w, &h))
        return Rect{};
    return Rect{x * kPointsPerUnit, y * kPointsPerUnit, w * kPointsPerUnit, h * kPointsPerUnit};
}

}  // namespace corvane::view
