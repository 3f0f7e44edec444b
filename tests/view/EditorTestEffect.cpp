/*
 * Gives the editor tests an effect with the compressor's parameters and presets but a panel of two
 * flat rectangles, a toggle and a knob. Each draw paints from values read through the callbacks,
 * then turns that frame's input into setValue calls; a knob drag is carried between draws in
 * member state. Menu choices take another path: they wait in a queue until takeEdits hands them
 * over.
 */
#include "tests/view/EditorTestEffect.h"

#include "compressor/CompressorEffect.h"
#include "panels/PanelContract.h"
#include "panels/PanelFrame.h"

#include <algorithm>

#include <nanovg.h>

namespace corvane::viewtest {

namespace {

bool inside(const float r[4], float x, float y)
{
    // The rectangle is x, y, width, height; its right and bottom edges lie outside.
    return x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3];
}

bool everyIdPublished(uint32_t) { return true; }
float zeroDefault(uint32_t) { return 0; }
void noBody(app::panels::PanelContext&) {}

}  // namespace

EditorTestEffect::EditorTestEffect()
{
    const auto compressor = desktop::createEffect();
    for (const desktop::ParamSpec& spec : compressor->params())
        addParam(spec);
    for (const desktop::PresetSpec& preset : compressor->presets())
        addPreset(preset);
    setCurrentPreset(compressor->currentPreset());
}

void* EditorTestEffect::createPanel()
{
    // Scale 1.18 at the default 720 x 420 panel units.
    return new app::panels::PanelFrame({720 / 1.18f, 420 / 1.18f}, 0, everyIdPublished, zeroDefault);
}

void EditorTestEffect::destroyPanel(void* panel)
{
    // Deleting through void* would skip the destructor, so the cast must name the type createPanel
    // made.
    delete static_cast<app::panels::PanelFrame*>(panel);
    ++panelsDestroyed;
}

bool EditorTestEffect::pollMeters(ZRPanelMeter& meter)
{
    // Read and reset in one step, so a block counted in between is not lost; several blocks
    // between polls give one true.
    if (blocks_.exchange(0) == 0)
        return false;
    meter.valid = 1;
    return true;
}

int EditorTestEffect::drawPanel(void* panel, NVGcontext* vg, float width, float height, const ZRPanelInput* input,
                                const ZRPanelCallbacks* callbacks, const ZRPanelMeter* meter)
{
    ++framesDrawn;
    if (!panel || !vg)
        return 0;
    float top[3], bottom[3];
    ZRPanelBackgroundColors(top, bottom);
    static_cast<app::panels::PanelFrame*>(panel)->draw(vg, width, height, input, callbacks, meter, noBody,
                                                        nvgRGBf(top[0], top[1], top[2]),
                                                        nvgRGBf(bottom[0], bottom[1], bottom[2]));
    if (input)
        lastInput = *input;
    // Read before the input is handled, so a click shows in the next draw.
    const float toggleOn = callbacks && callbacks->value ? callbacks->value(callbacks->context, kToggleId) : 0;
    nvgBeginPath(vg);
    nvgRect(vg, kToggle[0], kToggle[1], kToggle[2], kToggle[3]);
    nvgFillColor(vg, toggleOn >= 0.5f ? nvgRGB(255, 255, 255) : nvgRGB(128, 128, 128));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, kKnob[0], kKnob[1], kKnob[2], kKnob[3]);
    nvgFillColor(vg, nvgRGB(255, 0, 0));
    nvgFill(vg);

    if (!input || !callbacks || !callbacks->setValue)
        return dragging_ ? 1 : 0;
    void* ctx = callbacks->context;
    // The last argument is the gesture's phase: a drag sends 0, then 1s, then 2. A 1 outside a
    // drag is a complete edit.
    if (input->pressed && inside(kToggle, input->x, input->y))
        callbacks->setValue(ctx, kToggleId, toggleOn >= 0.5f ? 0.0f : 1.0f, 1);
    const desktop::ParamSpec& knob = *param(kKnobId);
    if (input->pressed && inside(kKnob, input->x, input->y)) {
        if (input->doubleClick) {
            callbacks->setValue(ctx, kKnobId, knob.defaultValue, 1);
        } else {
            dragging_ = true;
            dragStartX_ = input->x;
            dragStartValue_ = callbacks->value(ctx, kKnobId);
            callbacks->setValue(ctx, kKnobId, dragStartValue_, 0);
        }
    } else if (dragging_) {
        // 220 panel units of travel cover the whole range.
        const float span = knob.maxValue - knob.minValue;
        // From x 290 to 210 is -80/220, so the value falls by about 36% of the span. Measuring
        // from the press, not the last frame, keeps rounding from adding up.
        const float v = std::clamp(dragStartValue_ + (input->x - dragStartX_) / 220.0f * span, knob.minValue,
                                   knob.maxValue);
        // The button being up also ends the drag, in case the frame with the release had no input.
        if (input->released || !input->down) {
            callbacks->setValue(ctx, kKnobId, v, 2);
            dragging_ = false;
        } else if (v != callbacks->value(ctx, kKnobId)) {
            callbacks->setValue(ctx, kKnobId, v, 1);
        }
    }
    return dragging_ ? 1 : 0;
}

bool EditorTestEffect::contextMenu(float, float, std::vector<MenuItem>& items)
{
    MenuItem section;
    section.section = true;
    section.title = "Test";
    MenuItem style;
    style.title = "Style Punch";
    // Only queues the plain value 2, which the host hears as 2/7.
    style.action = [this] { pending_.push_back({kMenuEditId, 2.0f}); };
    section.children.push_back(style);
    items.push_back(section);
    MenuItem more;
    more.title = "More";
    MenuItem remove;
    remove.title = "Remove";
    remove.destructive = true;
    remove.action = [] {};
    more.children.push_back(remove);
    items.push_back(more);
    return true;
}

void EditorTestEffect::takeEdits(desktop::ValueList& edits)
{
    edits.insert(edits.end(), pending_.begin(), pending_.end());
    // Cleared so that each choice is handed over once.
    pending_.clear();
}

}  // namespace corvane::viewtest
