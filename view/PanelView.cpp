// [SECTION] creation and teardown
// [SECTION] window upkeep and the frame clock
// [SECTION] pointer input
// [SECTION] values and the bridge
// [SECTION] edits and menus
// [SECTION] user presets and dialogs
// [SECTION] frames
#include "view/PanelView.h"

#include "effect/Basics.h"
#include "effect/ParamTable.h"
#include "effect/ValueText.h"
#include "panels/Theme.h"
#include "state/Dictionary.h"
#include "state/UserPresets.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>

#include <nanovg.h>

namespace corvane::view {

namespace {

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

constexpr uint32_t kFrameRateOption = ZRViewFrameRate;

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

using desktop::endsWith;
using desktop::flipped;

}  // namespace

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
    viewOptions_.fill(-1.0f);
    input_.x = input_.y = -1.0f;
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
    panel_ = nullptr;
    panelOwner_ = nullptr;
    host_.reset();
}

bool ZRCompressorVST3PanelView::hostAlive() const
{
    return host_ && host_->alive() && panel_;
}

void ZRCompressorVST3PanelView::setNeedsFrame()
{
    needsFrame_ = true;
    setIdleSlowed(false);
}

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

// [SECTION] pointer input ----------------------------------------------------------------------

void ZRCompressorVST3PanelView::updatePointer(float x, float y)
{
    if (edgeWaiting()) {
        // Shown in the frame after the edges before it.
        pendingMove_ = true;
        pendingMoveX_ = x / kPointsPerUnit;
        pendingMoveY_ = y / kPointsPerUnit;
    } else {
        input_.x = x / kPointsPerUnit;
        input_.y = y / kPointsPerUnit;
    }
    setNeedsFrame();
}

void ZRCompressorVST3PanelView::mouseMoved(float x, float y)
{
    if (!dialogOpen_)
        updatePointer(x, y);
}

void ZRCompressorVST3PanelView::mouseDown(float x, float y)
{
    if (dialogOpen_)
        return;
    const Rect preset = presetRect();
    if (!preset.empty() && preset.contains(x, y)) {
        showPresetMenu();
        return;
    }
    if (const std::optional<Anchor> anchor = anchorAt(x, y)) {
        showMenuFor(*anchor);
        return;
    }
    const double t = now();
    const float distance = hostAlive() ? host_->effect().inputRules().doubleClickDistance : 12.0f;
    const bool doubleClick = lastPressTime_ > 0 && t - lastPressTime_ < 0.35 &&
                             std::fabs(x - lastPressX_) < distance && std::fabs(y - lastPressY_) < distance;
    lastPressTime_ = doubleClick ? 0.0 : t;
    lastPressX_ = x;
    lastPressY_ = y;
    button({true, x / kPointsPerUnit, y / kPointsPerUnit, doubleClick ? 1 : 0, t});
}

void ZRCompressorVST3PanelView::mouseUp(float x, float y)
{
    const bool down = pendingButtons_.empty() ? input_.down != 0 : pendingButtons_.back().press;
    if (dialogOpen_ && !down)
        return;
    if (!down) {
        updatePointer(x, y);
        return;
    }
    button({false, x / kPointsPerUnit, y / kPointsPerUnit, 0, now()});
}

void ZRCompressorVST3PanelView::wheel(float x, float y, float up, float right)
{
    if (dialogOpen_ || !std::isfinite(up) || !std::isfinite(right))
        return;
    updatePointer(x, y);
    input_.scroll += up;
    input_.scrollX += right;
}

void ZRCompressorVST3PanelView::button(const PendingButton& b)
{
    if (!edgeWaiting()) {
        applyButton(b);
        return;
    }
    // Two clicks may wait (a double click between two frames at 30 Hz). More presses while
    // no frame is drawn are nobody's clicks; their releases find no press and go too.
    constexpr size_t kMaxPending = 4;
    if (b.press && pendingButtons_.size() >= kMaxPending)
        return;
    pendingButtons_.push_back(b);
    pendingMove_ = false;  // the button's own position is the later one
    setNeedsFrame();
}

void ZRCompressorVST3PanelView::applyButton(const PendingButton& b)
{
    input_.x = b.x;
    input_.y = b.y;
    if (b.press) {
        input_.down = 1;
        input_.pressed = 1;
        input_.doubleClick = b.doubleClick;
        pressTime_ = b.time;
        pressPointX_ = b.x;
        pressPointY_ = b.y;
        longPressSent_ = false;
    } else {
        input_.down = 0;
        input_.released = 1;
    }
    setNeedsFrame();
}

void ZRCompressorVST3PanelView::nextPendingInput()
{
    if (!pendingButtons_.empty()) {
        const PendingButton b = pendingButtons_.front();
        pendingButtons_.pop_front();
        applyButton(b);
    } else if (pendingMove_) {
        pendingMove_ = false;
        input_.x = pendingMoveX_;
        input_.y = pendingMoveY_;
        setNeedsFrame();
    }
}

bool ZRCompressorVST3PanelView::rightMouseDown(float x, float y)
{
    if (!hostAlive() || dialogOpen_)
        return false;
    std::vector<desktop::Effect::MenuItem> items;
    if (host_->effect().contextMenu(x / kPointsPerUnit, y / kPointsPerUnit, items)) {
        Menu menu;
        addItems(menu, items, [this](std::function<void()> action) { return runMenuItem(std::move(action)); });
        if (platform_)
            platform_->popUp(std::move(menu), x, y, -1);
        return true;
    }
    uint32_t id = 0;
    if (!ZRPanelParamAt(panel_, x / kPointsPerUnit, y / kPointsPerUnit, &id) || !host_->effect().param(id))
        return false;
    Menu menu = parameterMenu(id);
    addHostItems(menu, id, x, y);
    if (menu.empty())
        return true;  // the host has shown the menu itself
    if (platform_)
        platform_->popUp(std::move(menu), x, y, -1);
    return true;
}

void ZRCompressorVST3PanelView::addHostItems(Menu& menu, uint32_t id, float x, float y)
{
    std::vector<desktop::Effect::MenuItem> ours;
    for (const MenuEntry& entry : menu) {
        desktop::Effect::MenuItem item;
        item.title = entry.title;
        item.checked = entry.checked;
        item.enabled = entry.enabled;
        item.action = entry.action;
        ours.push_back(std::move(item));
    }
    const double ratio = platform_ ? platform_->pixelRatio() : 1.0;
    std::vector<desktop::Effect::MenuItem> hostItems;
    bool shown = false;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    if (!host_->hostParameterMenu(id, ours, static_cast<float>(x * ratio), static_cast<float>(y * ratio), hostItems,
                                  shown))
        return;
    // The host may have run a menu of its own, and anything with it: look again.
    const auto self = weak.lock();
    if (!self || !hostAlive()) {
        menu.clear();
        return;
    }
    if (shown) {
        menu.clear();
        return;
    }
    bool separated = false;
    for (desktop::Effect::MenuItem& item : hostItems) {
        if (item.section && item.title.empty()) {
            if (separated)
                menu.push_back(menuSeparator());
            separated = false;
            continue;
        }
        if (!separated && !menu.empty())
            menu.push_back(menuSeparator());
        separated = true;
        MenuEntry entry = menuItem(item.title, runMenuItem([weak, action = std::move(item.action)] {
            const auto view = weak.lock();
            if (view && (*view)->hostAlive() && action)
                action();
        }));
        entry.checked = item.checked;
        entry.enabled = item.enabled;
        menu.push_back(std::move(entry));
    }
    while (!menu.empty() && menu.back().kind == MenuEntry::Kind::separator)
        menu.pop_back();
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
        if (v != cached || std::isnan(v)) {
            cached = v;
            changed = true;
        }
        if (spec.viewOnly && spec.id >= ZRViewOptionFirst && spec.id <= ZRViewOptionLast)
            viewOptions_[spec.id - ZRViewOptionFirst] = v;
    }
    return changed;
}

float ZRCompressorVST3PanelView::panelValue(uint32_t id)
{
    float out = 0.0f;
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
    switch (phase) {
    case 0:
        if (!open) {
            host_->beginEdit(id);
            gestures_.insert(id);
        }
        host_->performEdit(id, v);
        break;
    case 2:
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

// [SECTION] edits and menus ---------------------------------------------------------------------

void ZRCompressorVST3PanelView::writeParam(uint32_t id, float value)
{
    if (!hostAlive())
        return;
    host_->beginEdit(id);
    host_->performEdit(id, value);
    host_->endEdit(id);
    if (id < values_.size())
        values_[id] = value;
    if (id >= ZRViewOptionFirst && id <= ZRViewOptionLast)
        viewOptions_[id - ZRViewOptionFirst] = value;
}

void ZRCompressorVST3PanelView::applyEffectEdits()
{
    if (!hostAlive())
        return;
    desktop::ValueList edits;
    host_->effect().takeEdits(edits);
    for (const auto& [id, value] : edits)
        writeParam(id, value);
}

std::function<void()> ZRCompressorVST3PanelView::runMenuItem(std::function<void()> action)
{
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    return [weak, action = std::move(action)] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (action)
            action();
        // The action may have been a preset choice that ended in a host call tearing the
        // view down; look again.
        if (weak.expired())
            return;
        (*self)->applyEffectEdits();
        (*self)->setNeedsFrame();
    };
}

std::function<void()> ZRCompressorVST3PanelView::writer(uint32_t id, float value)
{
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    return runMenuItem([weak, id, value] {
        if (const auto self = weak.lock())
            (*self)->writeParam(id, value);
    });
}

void ZRCompressorVST3PanelView::addChoices(MenuEntry& entry, const desktop::ParamSpec& spec, float current,
                                           float firstValue)
{
    const long selected = std::lround(current - firstValue);
    for (size_t i = 0; i < spec.list.size(); ++i) {
        MenuEntry item = menuItem(spec.list[i], writer(spec.id, firstValue + static_cast<float>(i)));
        item.checked = static_cast<long>(i) == selected;
        entry.submenu.push_back(std::move(item));
    }
    if (selected >= 0 && static_cast<size_t>(selected) < spec.list.size())
        entry.subtitle = spec.list[static_cast<size_t>(selected)];
}

MenuEntry ZRCompressorVST3PanelView::menuItemFor(const desktop::ParamSpec& spec)
{
    const float cur = cachedValue(spec.id);
    MenuEntry entry;
    entry.title = spec.name;
    if (endsWith(spec.dawIdentifier, "Reset")) {
        entry.action = writer(spec.id, flipped(cur));
        return entry;
    }
    const bool offOn = spec.list.size() == 2 && spec.list[0] == "Off" && spec.list[1] == "On";
    if (spec.unit == ZRUnitBoolean || offOn) {
        entry.checked = cur >= 0.5f;
        entry.action = writer(spec.id, flipped(cur));
        return entry;
    }
    entry.hasSubmenu = true;
    if (!spec.list.empty()) {
        addChoices(entry, spec, cur, spec.minValue);
        return entry;
    }
    const desktop::Effect* effect = hostAlive() ? &host_->effect() : nullptr;
    for (float v : menuCandidates(spec)) {
        MenuEntry item = menuItem(effect ? stringFor(*effect, spec, v) : std::to_string(v), writer(spec.id, v));
        item.checked = std::fabs(v - cur) <= std::max(0.001f * std::fabs(v), 0.0001f);
        entry.submenu.push_back(std::move(item));
    }
    if (effect)
        entry.subtitle = stringFor(*effect, spec, cur);
    return entry;
}

MenuEntry ZRCompressorVST3PanelView::viewItemFor(const desktop::ParamSpec& spec)
{
    const float cur = cachedValue(spec.id);
    MenuEntry entry;
    entry.title = spec.name;
    if (spec.list.empty()) {
        entry.checked = cur >= 0.5f;
        entry.action = writer(spec.id, flipped(cur));
    } else {
        entry.hasSubmenu = true;
        addChoices(entry, spec, cur, 0.0f);
    }
    return entry;
}

Menu ZRCompressorVST3PanelView::parameterMenu(uint32_t id)
{
    Menu menu;
    const desktop::ParamSpec* spec = hostAlive() ? host_->effect().param(id) : nullptr;
    if (!spec)
        return menu;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    menu.push_back(menuItem("Enter Value\u2026", runMenuItem([weak, id] {
        if (const auto self = weak.lock())
            (*self)->askForValue(id);
    })));
    MenuEntry reset = menuItem("Reset to Default", writer(id, spec->defaultValue));
    menu.push_back(std::move(reset));
    return menu;
}

void ZRCompressorVST3PanelView::askForValue(uint32_t id, const std::string& refused)
{
    const desktop::ParamSpec* spec = hostAlive() ? host_->effect().param(id) : nullptr;
    if (!spec)
        return;
    const desktop::Effect& effect = host_->effect();
    DialogSpec dialog;
    dialog.title = "Enter Value";
    dialog.message = spec->name;
    dialog.informative = stringFor(effect, *spec, spec->minValue) + " to " + stringFor(effect, *spec, spec->maxValue);
    if (!refused.empty())
        dialog.informative = "\u00AB" + refused + "\u00BB is not a value. " + dialog.informative;
    dialog.hasField = true;
    dialog.text = refused.empty() ? stringFor(effect, *spec, cachedValue(id)) : refused;
    dialog.buttons = {{"Set", false}, {"Cancel", false}};
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    showDialog(std::move(dialog), [weak, id](const DialogResult& result) {
        const auto self = weak.lock();
        if (!self || result.button != 0)
            return;
        // Asked again with the text kept, so a slip costs no retyping and changes nothing.
        if (!(*self)->applyTypedValue(id, result.text))
            (*self)->askForValue(id, result.text);
    });
}

bool ZRCompressorVST3PanelView::applyTypedValue(uint32_t id, const std::string& text)
{
    const desktop::ParamSpec* spec = hostAlive() ? host_->effect().param(id) : nullptr;
    if (!spec)
        return false;
    const std::optional<float> plain = desktop::parseValueText(*spec, text);
    if (!plain || std::isnan(*plain))
        return false;
    writeParam(id, std::clamp(*plain, spec->minValue, spec->maxValue));
    setNeedsFrame();
    return true;
}

Menu ZRCompressorVST3PanelView::presetMenu()
{
    Menu menu;
    if (!hostAlive())
        return menu;
    desktop::Effect& effect = host_->effect();
    const desktop::PresetInfo current = effect.currentPreset();

    addHeader(menu, "Factory Presets");
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    const auto& presets = effect.presets();
    for (size_t i = 0; i < presets.size(); ++i) {
        const int index = static_cast<int>(i);
        MenuEntry item = menuItem(presets[i].name, runMenuItem([weak, index] {
            const auto self = weak.lock();
            if (!self || !(*self)->host_ || !(*self)->host_->alive())
                return;
            (*self)->host_->selectFactoryPreset(index);
            (*self)->readValues();
        }));
        item.checked = current.number == index && current.name == presets[i].name;
        menu.push_back(std::move(item));
    }

    const std::vector<desktop::state::UserPresetFile> files = userPresetFiles();
    if (!files.empty()) {
        addHeader(menu, "User Presets");
        for (size_t k = 0; k < files.size(); ++k) {
            const int32_t number = desktop::state::userPresetNumber(k);
            MenuEntry item = menuItem(files[k].name, runMenuItem([weak, path = files[k].path, number] {
                if (const auto self = weak.lock())
                    (*self)->applyUserPresetAt(path, number);
            }));
            item.checked = current.number == number && current.name == files[k].name;
            menu.push_back(std::move(item));
        }
    }

    addHeader(menu, "");
    MenuEntry save = menuItem("Save Preset\u2026", runMenuItem([weak] {
        if (const auto self = weak.lock())
            (*self)->askToSave();
    }));
    menu.push_back(std::move(save));
    if (!files.empty()) {
        MenuEntry remove;
        remove.title = "Delete Preset";
        remove.hasSubmenu = true;
        for (const desktop::state::UserPresetFile& file : files)
            remove.submenu.push_back(menuItem(file.name, runMenuItem([weak, file] {
                if (const auto self = weak.lock())
                    (*self)->askToDelete(file);
            })));
        menu.push_back(std::move(remove));
    }

    std::vector<std::string> groups;
    for (const desktop::ParamSpec& spec : effect.params()) {
        if (spec.viewOnly || !spec.inMenu || spec.group.empty())
            continue;
        if (std::find(groups.begin(), groups.end(), spec.group) == groups.end())
            groups.push_back(spec.group);
    }
    for (const std::string& group : groups) {
        addHeader(menu, group);
        for (const desktop::ParamSpec& spec : effect.params())
            if (!spec.viewOnly && spec.inMenu && spec.group == group)
                menu.push_back(menuItemFor(spec));
    }

    static constexpr uint32_t kViewOrder[] = {ZRViewSplitLR,  ZRViewHistory,    ZRViewMeters,   ZRViewPeakHold,
                                              ZRViewBeatGrid, ZRViewBeatSource, ZRViewFrameRate};
    bool header = false;
    for (uint32_t id : kViewOrder) {
        const desktop::ParamSpec* spec = effect.param(id);
        if (!spec)
            continue;
        if (!header) {
            addHeader(menu, "View");
            header = true;
        }
        menu.push_back(viewItemFor(*spec));
    }
    return menu;
}

void ZRCompressorVST3PanelView::showPresetMenu()
{
    if (!hostAlive())
        return;
    Menu menu = presetMenu();
    const Rect preset = presetRect();
    if (platform_)
        platform_->popUp(std::move(menu), preset.x, preset.y + preset.h, -1);
}

void ZRCompressorVST3PanelView::showMenuFor(const Anchor& anchor)
{
    Menu menu;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    for (size_t i = 0; i < anchor.items.size(); ++i) {
        const int index = static_cast<int>(i);
        MenuEntry item = menuItem(anchor.items[i], runMenuItem([weak, name = anchor.name, index] {
            const auto self = weak.lock();
            if (self && (*self)->hostAlive())
                ZRPanelMenuChoose((*self)->panel_, name.c_str(), index);
        }));
        item.checked = index == anchor.selected;
        menu.push_back(std::move(item));
    }
    const bool positioned = anchor.selected >= 0 && static_cast<size_t>(anchor.selected) < anchor.items.size();
    if (platform_)
        platform_->popUp(std::move(menu), anchor.rect.x, anchor.rect.y + anchor.rect.h,
                         positioned ? anchor.selected : -1);
}

// [SECTION] user presets and dialogs -------------------------------------------------------------

std::string ZRCompressorVST3PanelView::userPresetFolder() const
{
    return hostAlive() ? desktop::state::userPresetFolder(host_->effect()) : std::string();
}

std::vector<desktop::state::UserPresetFile> ZRCompressorVST3PanelView::userPresetFiles() const
{
    const std::string folder = userPresetFolder();
    return folder.empty() ? std::vector<desktop::state::UserPresetFile>{} : desktop::state::userPresetFiles(folder);
}

void ZRCompressorVST3PanelView::applyUserPresetAt(const std::string& file, int32_t number)
{
    if (!hostAlive())
        return;
    auto preset = desktop::state::loadUserPreset(host_->effect(), file, number);
    if (!preset)
        return;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    host_->applyUserPreset(preset->values, preset->preset);
    // The host may have closed the editor or terminated the component from its handler.
    if (weak.expired() || !hostAlive())
        return;
    host_->effect().readExtraState(*preset->dictionary, true);
    readValues();
}

void ZRCompressorVST3PanelView::saveUserPreset(const std::string& name)
{
    if (!hostAlive())
        return;
    const desktop::state::SaveResult result =
        desktop::state::saveUserPreset(host_->effect(), userPresetFolder(), name);
    switch (result.status) {
    case desktop::state::SaveResult::Status::Saved: setNeedsFrame(); break;
    case desktop::state::SaveResult::Status::Failed: showAlert(desktop::state::kSaveFailedMessage, result.error); break;
    case desktop::state::SaveResult::Status::Blank: break;
    }
}

void ZRCompressorVST3PanelView::askToSave()
{
    DialogSpec spec;
    spec.title = "Save Preset";
    spec.message = "Save Preset";
    spec.informative = "Name of the preset";
    spec.hasField = true;
    spec.placeholder = "Preset name";
    spec.buttons = {{"Save", false}, {"Cancel", false}};
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    showDialog(std::move(spec), [weak](const DialogResult& result) {
        const auto self = weak.lock();
        if (!self || result.button != 0)
            return;
        // A blank name closes the dialog and nothing else.
        if (const auto name = desktop::state::presetNameFromTyped(result.text))
            (*self)->saveOrAskToReplace(*name);
    });
}

void ZRCompressorVST3PanelView::saveOrAskToReplace(const std::string& name)
{
    const std::string folder = userPresetFolder();
    if (folder.empty())
        return;
    std::error_code ec;
    const std::string path = folder + "/" + name + "." + desktop::state::kPresetExtension;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        saveUserPreset(name);
        return;
    }
    // A slip of the keyboard must not cost a preset the user kept.
    DialogSpec spec;
    spec.title = "Save Preset";
    spec.message = "Replace \u00AB" + name + "\u00BB?";
    spec.informative = "A preset of that name exists. Replacing it changes it in every app that uses this plugin.";
    spec.buttons = {{"Replace", true}, {"Cancel", false}};
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    showDialog(std::move(spec), [weak, name](const DialogResult& result) {
        const auto self = weak.lock();
        if (self && result.button == 0)
            (*self)->saveUserPreset(name);
    });
}

void ZRCompressorVST3PanelView::askToDelete(const desktop::state::UserPresetFile& file)
{
    DialogSpec spec;
    spec.title = "Delete Preset";
    spec.message = "Delete \u00AB" + file.name + "\u00BB?";
    spec.informative = "The preset is removed from every app that uses this plugin.";
    spec.buttons = {{"Delete", true}, {"Cancel", false}};
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    showDialog(std::move(spec), [weak, path = file.path](const DialogResult& result) {
        const auto self = weak.lock();
        if (!self || result.button != 0 || !(*self)->hostAlive())
            return;
        // The current preset stays as it is, even when it was this one.
        const desktop::state::DeleteResult removed = desktop::state::deleteUserPreset(path);
        if (!removed.ok)
            (*self)->showAlert(desktop::state::kDeleteFailedMessage, removed.error);
        (*self)->setNeedsFrame();
    });
}

void ZRCompressorVST3PanelView::showAlert(const char* message, const std::string& error)
{
    DialogSpec spec;
    spec.title = message;
    spec.message = message;
    spec.informative = error;
    spec.buttons = {{"OK", false}};
    showDialog(std::move(spec), [](const DialogResult&) {});
}

void ZRCompressorVST3PanelView::showDialog(DialogSpec spec, std::function<void(const DialogResult&)> done)
{
    if (dialogOpen_ || !platform_ || !hostAlive())
        return;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    dialogOpen_ = platform_->showDialog(std::move(spec), [weak, done = std::move(done)](const DialogResult& result) {
        const auto self = weak.lock();
        if (!self)
            return;
        (*self)->dialogOpen_ = false;
        (*self)->setNeedsFrame();
        done(result);
    });
}

void ZRCompressorVST3PanelView::cancelDialog()
{
    if (!dialogOpen_)
        return;
    dialogOpen_ = false;
    if (platform_)
        platform_->closeDialog();
}

// [SECTION] frames -----------------------------------------------------------------------------

void ZRCompressorVST3PanelView::renderFrame()
{
    if (!(width_ > 0 && height_ > 0) || pixelWidth_ <= 0 || !platform_ || !hostAlive())
        return;
    int pw = 0, ph = 0;
    NVGcontext* vg = platform_->beginFrame(pw, ph);
    if (!vg)
        return;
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
    nvgScale(vg, kPointsPerUnit, kPointsPerUnit);
    const float uw = w / kPointsPerUnit, uh = h / kPointsPerUnit;

    app::panels::theme::background(vg, uw, uh);

    desktop::Effect& effect = host_->effect();
    ZRPanelCallbacks callbacks = frameCallbacks(ratio);
    effect.willDraw(callbacks, meter_);
    const desktop::InputRules rules = effect.inputRules();

    ZRPanelInput frameInput = input_;
    const double t = now();
    if (rules.longPress && input_.down && pressTime_ > 0 && !longPressSent_) {
        const float dx = input_.x - pressPointX_, dy = input_.y - pressPointY_;
        if (std::sqrt(dx * dx + dy * dy) > 10.0f) {
            pressTime_ = 0;
        } else if (t - pressTime_ >= 0.5) {
            frameInput.longPress = 1;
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
    meter_ = ZRPanelMeter{};
    input_.pressed = input_.released = input_.doubleClick = 0;
    input_.scroll = input_.scrollX = 0;
    nextPendingInput();
    wantsFrames_ = effect.keepDrawing(result != 0, t - lastAudio_, input_.down != 0);
}

ZRPanelCallbacks ZRCompressorVST3PanelView::frameCallbacks(float ratio)
{
    desktop::Effect& effect = host_->effect();
    ZRPanelCallbacks callbacks{};
    callbacks.context = this;
    callbacks.value = panelValueThunk;
    callbacks.setValue = panelSetValueThunk;
    if (effect.usesTap())
        callbacks.copyTap = copyTapThunk;
    callbacks.splitLR = viewOptions_[ZRViewSplitLR - ZRViewOptionFirst] >= 0.5f ? 1 : 0;
    std::copy(viewOptions_.begin(), viewOptions_.end(), callbacks.viewOptions);
    callbacks.presetName = presetName_.c_str();
    callbacks.pixelRatio = ratio * kPointsPerUnit;
    callbacks.beats = effect.beatSlots();
    return callbacks;
}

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
            anchor.items.emplace_back(text ? text : "");
        }
        return anchor;
    }
    return std::nullopt;
}

Rect ZRCompressorVST3PanelView::presetRect() const
{
    float x = 0, y = 0, w = 0, h = 0;
    if (!panel_ || !ZRPanelPresetRect(panel_, &x, &y, &w, &h))
        return Rect{};
    return Rect{x * kPointsPerUnit, y * kPointsPerUnit, w * kPointsPerUnit, h * kPointsPerUnit};
}

}  // namespace corvane::view
