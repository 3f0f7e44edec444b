/*
 * Runs an effect's audio and its panel offline, with no window and no real-time host. One
 * process-wide tick count serves as the clock; playback sets it to each block's start, publishes a
 * transport for that moment and only then processes the block. An editor session keeps the meter
 * record and pointer state between frames, lends the panel callbacks for reading and setting
 * values, and applies the edits queued in the effect once drawing returns. For each frame a caller
 * plays audio, sets the clock to the frame's time, ticks the session and draws.
 */
#include "tools/snapshot/EditorSession.h"

#include "effect/BeatTransport.h"
#include "panels/PanelContract.h"
#include "panels/PanelFrame.h"
#include "view/gl/NanoVGGL3.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace corvane::snapshot {

namespace {

// One panel unit is 0.77 view points everywhere in the editor.
constexpr float kPointsPerUnit = 0.77f;

// Global because the tick source is a plain function with no context argument to find a clock
// object by.
std::atomic<uint64_t> gTicks{0};

uint64_t simulatedTicks()
{
    return gTicks.load(std::memory_order_relaxed);
}

}  // namespace

// --- clock and transport ----------------------------------------------------------------

SimulatedClock::SimulatedClock(double origin) : origin_(origin)
{
    // Set before the source is installed, so that its first reader already gets the origin: 1 000
    // 000 000 ticks for the default of 1 second.
    at(0);
    qvk_beat_set_tick_source(simulatedTicks);
}

SimulatedClock::~SimulatedClock()
{
    qvk_beat_set_tick_source(nullptr);
}

void SimulatedClock::at(double audioSeconds)
{
    // A negative time cannot become an unsigned tick count, so it stops at 0. With origin 1, audio
    // time 0.5 gives 1.5 s, stored as 1 500 000 000 nanoseconds.
    const double seconds = std::max(origin_ + audioSeconds, 0.0);
    gTicks.store(static_cast<uint64_t>(std::llround(seconds * 1e9)), std::memory_order_relaxed);
}

void SimulatedTransport::publish(desktop::Effect& effect, double audioSeconds) const
{
    QVKBeatHostTime host{};
    host.tempoAndTimeValid = 1;
    host.playing = 1;
    host.signatureValid = 1;
    host.numerator = numerator;
    host.denominator = denominator;
    host.tempo = tempo;
    // At tempo 120, 2 s of audio is 2 * 120 / 60 = 4 quarter notes. The stamp below comes from the
    // tick source, so the clock must already stand at this moment.
    host.quarterNotes = audioSeconds * tempo / 60.0;
    const QVKBeatTransport t = qvk_beat_transport_for(&host, qvk_beat_host_seconds(qvk_beat_host_ticks()), nullptr);
    qvk_beat_write(&effect.beatSlots()[0], &t);
    effect.hostTiming(true, host.quarterNotes, tempo, true);
}

Playback::Playback(desktop::Effect& effect, const render::Audio& input, int block, SimulatedClock& clock,
                   const SimulatedTransport& transport)
    : effect_(effect),
      input_(input),
      block_(static_cast<size_t>(std::max(block, 1))),
      clock_(clock),
      transport_(transport)
{
    output_.sampleRate = input.sampleRate;
    output_.data.assign(input.data.size(), std::vector<float>(input.frames(), 0.0f));
}

// A block counts by its start, so the output may run past the requested time. At 48 kHz with
// blocks of 512, a call for 1/120 s (400 samples) plays to 512; the call for 2/120 s (800) then
// plays to 1024.
void Playback::playUntil(double seconds)
{
    const size_t total = input_.frames();
    const size_t channels = input_.data.size();
    const float* in[2] = {};
    float* out[2] = {};
    while (position_ < total && static_cast<double>(position_) / input_.sampleRate < seconds) {
        const size_t n = std::min(total - position_, block_);
        // Channels past the second are not processed and stay silent in the output.
        for (size_t c = 0; c < channels && c < 2; ++c) {
            in[c] = input_.data[c].data() + position_;
            out[c] = output_.data[c].data() + position_;
        }
        const double start = static_cast<double>(position_) / input_.sampleRate;
        clock_.at(start);
        transport_.publish(effect_, start);
        effect_.process(in, out, static_cast<int>(std::min<size_t>(channels, 2)), static_cast<int>(n));
        position_ += n;
    }
}

render::Audio Playback::processed() const
{
    render::Audio a = output_;
    for (auto& channel : a.data)
        channel.resize(position_);
    return a;
}

// --- the editor -------------------------------------------------------------------------

EditorSession::EditorSession(desktop::Effect& effect) : effect_(effect), panel_(effect.createPanel())
{
    input_.x = -1;
    input_.y = -1;
}

EditorSession::~EditorSession()
{
    effect_.destroyPanel(panel_);
}

bool EditorSession::tick()
{
    return effect_.pollMeters(meter_);
}

float EditorSession::value(void* context, uint32_t id)
{
    // The panel's own value for an id comes before the effect's parameter value.
    const desktop::Effect& effect = static_cast<EditorSession*>(context)->effect_;
    float v = 0;
    if (effect.panelValue(id, v))
        return v;
    return effect.value(id);
}

void EditorSession::setValue(void* context, uint32_t id, float v, int32_t phase)
{
    // The host side of a gesture: every phase carries the value the parameter takes.
    auto* self = static_cast<EditorSession*>(context);
    // When the effect takes the id as a panel action, v is not used and only the returned edits
    // are applied. Otherwise v goes to the parameter, and an id without one is dropped.
    desktop::ValueList edits;
    if (self->effect_.panelAction(id, phase, edits))
        self->apply(edits);
    else if (self->effect_.param(id))
        self->effect_.setValue(id, v);
}

size_t EditorSession::copyTap(void* context, int32_t which, float* left, float* right, size_t max)
{
    return static_cast<EditorSession*>(context)->effect_.copyTap(which, left, right, max);
}

void EditorSession::apply(const desktop::ValueList& edits)
{
    for (const auto& [id, v] : edits)
        effect_.setValue(id, v);
}

namespace {

// Every panel handle of this project is a PanelFrame (the contract's shared functions read it
// so too); the dock's page has no entry point because a host never picks it.
app::panels::Dock* dockOf(void* panel)
{
    return panel ? &static_cast<app::panels::PanelFrame*>(panel)->dock : nullptr;
}

}  // namespace

std::vector<std::string> EditorSession::pages() const
{
    const app::panels::Dock* dock = dockOf(panel_);
    return dock ? dock->pageNames : std::vector<std::string>{};
}

bool EditorSession::selectPage(size_t index)
{
    app::panels::Dock* dock = dockOf(panel_);
    if (!dock || index >= dock->pageNames.size())
        return false;
    dock->page = static_cast<int32_t>(index);
    // Page and scroll must agree: page 2 at a content width of 300 scrolls to 600.
    dock->scroll = static_cast<float>(index) * std::max(1.0f, dock->contentRect.w);  // the dock's page width
    return true;
}

bool EditorSession::drawFrame(NVGcontext* vg, float widthPt, float heightPt, float pixelRatio)
{
    if (!panel_ || !vg || !(widthPt > 0) || !(heightPt > 0))
        return false;
    const float width = widthPt / kPointsPerUnit;
    const float height = heightPt / kPointsPerUnit;
    nvgSave(vg);
    nvgScale(vg, kPointsPerUnit, kPointsPerUnit);

    // No background of our own: the panel's frame paints it over the whole area first thing.
    ZRPanelCallbacks callbacks{};
    callbacks.context = this;
    callbacks.value = value;
    callbacks.setValue = setValue;
    if (effect_.usesTap())
        callbacks.copyTap = copyTap;
    for (int i = 0; i < 13; ++i) {
        const uint32_t id = ZRViewOptionFirst + static_cast<uint32_t>(i);
        const desktop::ParamSpec* spec = effect_.param(id);
        callbacks.viewOptions[i] = spec && spec->viewOnly ? effect_.value(id) : -1.0f;
    }
    callbacks.splitLR = callbacks.viewOptions[0] >= 0.5f;
    presetName_ = effect_.currentPreset().name;
    callbacks.presetName = presetName_.c_str();
    // The panel draws in its own units, so 2 pixels per point become 1.54 pixels per unit.
    callbacks.pixelRatio = pixelRatio * kPointsPerUnit;
    callbacks.beats = effect_.beatSlots();
    if (scrolling_)
        callbacks.markScroll = view::gl::markScroll;

    effect_.willDraw(callbacks, meter_);
    const ZRPanelInput input = input_;
    const int busy = effect_.drawPanel(panel_, vg, width, height, &input, &callbacks, &meter_);
    edits_.clear();
    effect_.takeEdits(edits_);
    apply(edits_);
    nvgRestore(vg);

    // The pointer's position outlasts the frame, but a press, release or double click is seen by
    // one frame only.
    meter_ = ZRPanelMeter{};
    input_.pressed = input_.released = input_.doubleClick = 0;
    return busy != 0;
}

}  // namespace corvane::snapshot
