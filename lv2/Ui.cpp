/*
 * Connects the editor view to an LV2 host. Edits go from the view through UiHost to the host as
 * port writes, and the host's own changes come back through Ui::portEvent() into the same table of
 * port values that the view reads. Parameters without a port bypass the host and go straight to
 * the effect. Ui::create() builds the window and hands it to the run loop, which the host then
 * drives through idle().
 */
#include "lv2/Ui.h"

#include "compressor/CompressorEffect.h"
#include "lv2/Plugin.h"
#include "lv2/Ports.h"
#include "view/PanelView.h"
#include "view/Platform.h"

#include <lv2/instance-access/instance-access.h>

#include <cmath>
#include <cstring>

namespace corvane::lv2 {

// --- UiHost ---------------------------------------------------------------------------------

UiHost::UiHost(desktop::Effect& effect, LV2UI_Write_Function write, LV2UI_Controller controller,
               const LV2UI_Touch* touch)
    : effect_(effect), write_(write), controller_(controller), touch_(touch)
{
    // Both vectors follow controlParams(), so entry i belongs to port kFirstControl + i. The
    // effect's current values fill in until the host reports its own.
    for (const desktop::ParamSpec* spec : controlParams(effect)) {
        ids_.push_back(spec->id);
        portValues_.push_back(effect.value(spec->id));
    }
}

int32_t UiHost::portOf(uint32_t id) const
{
    for (size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id)
            return static_cast<int32_t>(i);
    return -1;
}

// Answers from the port table rather than the effect, which takes over port values only in run().
// A fresh edit is thus visible at once.
float UiHost::value(uint32_t id)
{
    const int32_t port = portOf(id);
    return port >= 0 ? portValues_[static_cast<size_t>(port)] : effect_.value(id);
}

void UiHost::beginEdit(uint32_t id)
{
    const int32_t port = portOf(id);
    if (port >= 0 && touch_ && touch_->touch)
        touch_->touch(touch_->handle, kFirstControl + static_cast<uint32_t>(port), true);
}

void UiHost::performEdit(uint32_t id, float plain)
{
    const desktop::ParamSpec* spec = effect_.param(id);
    if (!spec)
        return;
    const int32_t port = portOf(id);
    if (port < 0) {
        effect_.setValue(id, plain);  // a view option: no port, it lives in the state
        return;
    }
    // Without the NaN test, fmax would drop the NaN and the result would be the minimum instead of
    // the default. With a range of -60 to 0, a request for 5 is sent as 0.
    float v = std::isnan(plain) ? spec->defaultValue : std::fmin(std::fmax(plain, spec->minValue), spec->maxValue);
    // Stored before the write, so the view needn't wait for the host to echo the value. Format 0
    // in the call below means a plain float for a control port.
    portValues_[static_cast<size_t>(port)] = v;
    if (write_)
        write_(controller_, kFirstControl + static_cast<uint32_t>(port), sizeof v, 0, &v);
}

void UiHost::endEdit(uint32_t id)
{
    const int32_t port = portOf(id);
    if (port >= 0 && touch_ && touch_->touch)
        touch_->touch(touch_->handle, kFirstControl + static_cast<uint32_t>(port), false);
}

void UiHost::presetEdits(const desktop::ValueList& values)
{
    // Each value gets its own complete gesture, so a host that records touches sees a begin and an
    // end for every port.
    for (const auto& [id, plain] : values) {
        beginEdit(id);
        performEdit(id, plain);
        endEdit(id);
    }
}

void UiHost::selectFactoryPreset(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= effect_.presets().size())
        return;
    presetEdits(effect_.presetValues(index));
    effect_.setCurrentPreset({index, effect_.presets()[static_cast<size_t>(index)].name});
}

void UiHost::applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info)
{
    presetEdits(values);
    effect_.setCurrentPreset(info);
}

void UiHost::portEvent(uint32_t port, float value)
{
    // The first test keeps the unsigned subtraction from wrapping on audio ports. The enabled and
    // latency ports lie beyond the table and are ignored.
    if (port >= kFirstControl && port - kFirstControl < portValues_.size())
        portValues_[port - kFirstControl] = value;
}

// --- Ui -------------------------------------------------------------------------------------

Ui* Ui::create(LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
               const LV2_Feature* const* features) noexcept
{
    const void* parent = featureData(features, LV2_UI__parent);
    if (!parent || !widget)
        return nullptr;
    try {
        std::unique_ptr<Ui> ui(new Ui());
        desktop::Effect* effect = nullptr;
        // The host hands over the instance as an untyped pointer, so this cast holds only if the
        // editor was opened for a Plugin of this module.
        if (auto* dsp = static_cast<Plugin*>(const_cast<void*>(featureData(features, LV2_INSTANCE_ACCESS_URI)))) {
            effect = &dsp->effect();
        } else {
            ui->ownEffect_ = desktop::createEffect();
            effect = ui->ownEffect_.get();
        }
        ui->resize_ = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));
        ui->host_ = std::make_shared<UiHost>(*effect, write, controller,
                                             static_cast<const LV2UI_Touch*>(featureData(features, LV2_UI__touch)));
        auto view = std::make_unique<view::ZRCompressorVST3PanelView>(ZRPanelDefaultSize.width,
                                                                      ZRPanelDefaultSize.height, ui->host_);
        auto platform = view::createEmbeddedPlatform(*view, reinterpret_cast<std::uintptr_t>(parent));
        if (!platform)
            return nullptr;
        // Keeps a plain pointer before ownership moves into the view; it is valid only as long as
        // view_ lives.
        ui->platform_ = platform.get();
        view->attachPlatform(std::move(platform));
        Ui* self = ui.get();
        view->setRatioListener([self](double w, double h) { self->askHostForSize(w, h); });
        ui->view_ = std::move(view);
        ui->platform_->setRunLoop(&ui->loop_);
        *widget = reinterpret_cast<LV2UI_Widget>(ui->platform_->nativeWindow());
        ui->askHostForSize(ZRPanelDefaultSize.width, ZRPanelDefaultSize.height);
        return ui.release();
    } catch (...) {
        // No exception may cross into the host's C code, so a failure becomes null. The unique_ptr
        // has by then destroyed the half-built Ui.
        return nullptr;
    }
}

Ui::~Ui()
{
    // The host side is marked dead first, so the view can see through alive() that it is closing.
    // view_ is empty when create() failed early, and then there is nothing to detach.
    if (view_) {
        host_->detach();
        view_->detach();  // unregisters from the loop before it goes
        view_.reset();
    }
}

void Ui::askHostForSize(double widthPoints, double heightPoints)
{
    if (resize_ && resize_->ui_resize && platform_) {
        const double ratio = platform_->pixelRatio();
        resize_->ui_resize(resize_->handle, view::editorPixels<int>(widthPoints, ratio),
                           view::editorPixels<int>(heightPoints, ratio));
    }
}

void Ui::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    // Only format 0, a single float, is a control value. The memcpy below makes no demand on the
    // buffer's alignment.
    if (format != 0 || size != sizeof(float) || !buffer)
        return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    host_->portEvent(port, value);
}

int Ui::idle()
{
    loop_.idle();
    // Zero tells the host that the editor is still open; any other value would mean it was closed.
    return 0;
}

int Ui::hostResized(int width, int height)
{
    if (!view_ || !platform_ || width <= 0 || height <= 0)
        return 1;
    // The view measures in points: 1200 pixels at a ratio of 1.5 become 800. A size of zero or
    // less is refused above with a non-zero result.
    const double ratio = platform_->pixelRatio();
    view_->setFrameSize(width / ratio, height / ratio);
    return 0;
}

}  // namespace corvane::lv2
