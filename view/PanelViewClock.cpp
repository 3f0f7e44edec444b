// The editor view's window upkeep and frame clock: size and pixel ratio, the clock's rate
// (full, economy, slowed while idle) and the tick that decides whether to draw.
#include "view/PanelView.h"

#include "effect/ViewOptions.h"

#include <algorithm>
#include <cmath>

namespace corvane::view {

namespace {

constexpr uint32_t kFrameRateOption = ZRViewFrameRate;

}  // namespace

// [SECTION] window upkeep and the frame clock -------------------------------------------------

void ZRCompressorVST3PanelView::setFrameSize(double widthPoints, double heightPoints)
{
    width_ = widthPoints;
    height_ = heightPoints;
    if (platform_)
        platform_->setSize(width_, height_);
    updateDrawableSize();
    updateClock();
}

void ZRCompressorVST3PanelView::pixelRatioChanged()
{
    if (!platform_)
        return;
    const double ratio = platform_->pixelRatio();
    const double keptWidth = width_, keptHeight = height_;
    if (ratio > 0 && pixelWidth_ > 0 && pixelHeight_ > 0)
        setFrameSize(pixelWidth_ / ratio, pixelHeight_ / ratio);
    else
        updateDrawableSize();
    // A copy: the container's host may remove this view from inside the call.
    if (const auto listener = ratioListener_)
        listener(keptWidth, keptHeight);
}

void ZRCompressorVST3PanelView::updateDrawableSize()
{
    if (!platform_)
        return;
    const double ratio = platform_->pixelRatio();
    const int w = static_cast<int>(std::lround(width_ * ratio));
    const int h = static_cast<int>(std::lround(height_ * ratio));
    if (w > 0 && h > 0 && (w != pixelWidth_ || h != pixelHeight_)) {
        pixelWidth_ = w;
        pixelHeight_ = h;
        warmup_ = 60;
    }
    needsFrame_ = true;
}

void ZRCompressorVST3PanelView::updateClock()
{
    const bool visible = platform_ && platform_->visible() && hostAlive() && width_ > 0 && height_ > 0;
    if (visible && !running_)
        startClock();
    else if (!visible && running_)
        stopClock();
}

void ZRCompressorVST3PanelView::startClock()
{
    running_ = true;
    warmup_ = 60;
    needsFrame_ = true;
    if (platform_)
        platform_->startClock(effectiveRate());
}

void ZRCompressorVST3PanelView::stopClock()
{
    if (running_ && platform_)
        platform_->stopClock();
    running_ = false;
}

void ZRCompressorVST3PanelView::setFrameRate(double rate)
{
    if (rate == frameRate_)
        return;
    const double before = effectiveRate();
    frameRate_ = rate;
    followRate(before);
}

void ZRCompressorVST3PanelView::setIdleSlowed(bool slowed)
{
    idleTicks_ = 0;
    if (slowed == idleSlowed_)
        return;
    const double before = effectiveRate();
    idleSlowed_ = slowed;
    followRate(before);
}

void ZRCompressorVST3PanelView::setAudioFlowing(bool flowing)
{
    if (flowing == audioFlowing_)
        return;
    const double before = effectiveRate();
    audioFlowing_ = flowing;
    followRate(before);
}

void ZRCompressorVST3PanelView::followRate(double before)
{
    if (running_ && platform_ && effectiveRate() != before)
        platform_->startClock(effectiveRate());
}

void ZRCompressorVST3PanelView::clockTick()
{
    if (!running_)
        return;
    if (!hostAlive()) {
        cancelDialog();  // nothing it could answer would reach the component
        updateClock();   // the component was terminated: the clock stops for good
        return;
    }
    const double t = now();
    bool redraw = wantsFrames_ || needsFrame_;
    const bool changed = readValues();
    desktop::Effect& effect = host_->effect();
    setFrameRate(values_[kFrameRateOption] >= 0.5f ? 60.0 : 120.0);
    const std::string preset = effect.currentPreset().name;
    if (preset != presetName_) {
        presetName_ = preset;
        redraw = true;
    } else {
        redraw = redraw || changed;
    }
    if (effect.pollMeters(meter_)) {
        lastBlock_ = t;
        // Data is worth a frame only when it would change the picture: a host that keeps
        // processing silence leaves a settled panel alone.
        const float ratio = width_ > 0 ? static_cast<float>(pixelWidth_ / width_) : 1.0f;
        if (redraw || effect.panelWouldChange(panel_, frameCallbacks(ratio), meter_)) {
            lastAudio_ = t;
            redraw = true;
        }
    }
    setAudioFlowing(t - lastBlock_ < 0.5);
    if (warmup_ > 0) {
        --warmup_;
        redraw = true;
    }
    if (effect.inputRules().longPress && pressTime_ > 0 && !longPressSent_ && t - pressTime_ >= 0.5)
        redraw = true;
    if (redraw) {
        renderFrame();
        setIdleSlowed(false);
    } else if (idleTicks_++ >= 59) {
        setIdleSlowed(true);
    }
}

}  // namespace corvane::view
