// The editor as an LV2 X11 UI: the editor view in a window under the host's ui:parent, its
// events and frame clock served at the host's idle calls, edits sent through the host's write
// function inside ui:touch gestures, host-side port changes taken from port_event. The DSP
// instance (instance-access) gives the panel its meters and the view options their home; a
// host without it gets an editor of its own effect, whose meters stay at rest. [UI thread]
#pragma once

#include "effect/Effect.h"
#include "lv2/IdleRunLoop.h"
#include "view/ViewHost.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::view {
class EmbeddedPlatform;
class ZRCompressorVST3PanelView;
}  // namespace corvane::view

namespace corvane::lv2 {

class Plugin;

// The editor's way to the host: port writes for parameters, the effect for view options and
// the current preset.
class UiHost final : public desktop::ViewHost {
public:
    UiHost(desktop::Effect& effect, LV2UI_Write_Function write, LV2UI_Controller controller,
           const LV2UI_Touch* touch);

    bool alive() const override { return alive_; }
    desktop::Effect& effect() override { return effect_; }
    float value(uint32_t id) override;
    void beginEdit(uint32_t id) override;
    void performEdit(uint32_t id, float plain) override;
    void endEdit(uint32_t id) override;
    void selectFactoryPreset(int index) override;
    void applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info) override;

    // A port's value as the host reports it.
    void portEvent(uint32_t port, float value);
    void detach() { alive_ = false; }

private:
    int32_t portOf(uint32_t id) const;
    void presetEdits(const desktop::ValueList& values);

    desktop::Effect& effect_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Touch* touch_;
    std::vector<uint32_t> ids_;      // by control port, from kFirstControl
    std::vector<float> portValues_;  // by control port: what the host has, or was sent last
    bool alive_ = true;
};

class Ui {
public:
    // Null without a parent window, or when the window cannot be made.
    static Ui* create(LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                      const LV2_Feature* const* features) noexcept;
    ~Ui();

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    int idle();
    // The host resized the parent to pixels.
    int hostResized(int width, int height);

    view::ZRCompressorVST3PanelView* view() const { return view_.get(); }

private:
    Ui() = default;
    void askHostForSize(double widthPoints, double heightPoints);

    std::unique_ptr<desktop::Effect> ownEffect_;  // without instance-access
    std::shared_ptr<UiHost> host_;
    IdleRunLoop loop_;
    std::unique_ptr<view::ZRCompressorVST3PanelView> view_;
    view::EmbeddedPlatform* platform_ = nullptr;  // owned by view_
    const LV2UI_Resize* resize_ = nullptr;
};

}  // namespace corvane::lv2
