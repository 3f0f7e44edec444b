/*
 * Adapts one Effect to the CLAP plug-in interface. The constructor fills the clap_plugin table
 * with callbacks that recover the instance from plugin_data, and init looks up the host's
 * extensions. activate must succeed before process will run; process sorts the block's parameter
 * events into events_, splits the audio at their times and applies each between the pieces. Editor
 * changes reach the effect at once and wait in edits_ until process or flush reports them to the
 * host. Latency is frozen at activation, and a change while active asks for a restart.
 */
#include "clap/ClapPlugin.h"

#include "clap/ClapEditor.h"
#include "dsp/FlushDenormals.h"
#include "effect/ParamTable.h"
#include "effect/ValueText.h"
#include "state/Dictionary.h"
#include "state/State.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace corvane::clapbinding {

namespace {

// The null ends the list, as CLAP passes no count.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// Cuts the text to fit and always ends it with a zero when there is room for one: "Bypass" into 4
// bytes becomes "Byp".
void copyText(const std::string& text, char* out, uint32_t capacity)
{
    // Without this test, capacity - 1 would wrap to the largest uint32_t.
    if (capacity == 0)
        return;
    const size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Parameters with a value list or an on/off unit move in whole steps; paramInfo passes this on to
// the host as a flag.
bool stepped(const desktop::ParamSpec& spec)
{
    return !spec.list.empty() || spec.unit == ZRUnitBoolean;
}

}  // namespace

// Hosts find the plug-in again by the id string, so changing it would cut existing projects off
// from this plug-in.
const clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION_INIT,
    "com.halvex.corvane-dezuv.compressor",
    "Corvane Dezuv: Compressor",
    "Halvex LTD",
    "",
    "",
    "",
    CORVANE_VERSION,
    "A stereo compressor with eight detector styles",
    kFeatures,
};

// The pointer was put into plugin_data by the constructor. Only a null plugin gives null here;
// most callbacks below dereference the result directly and rely on the host passing its own
// plug-in.
ClapPlugin* ClapPlugin::from(const clap_plugin* plugin)
{
    return plugin ? static_cast<ClapPlugin*>(plugin->plugin_data) : nullptr;
}

ClapPlugin::ClapPlugin(const clap_host* host, std::unique_ptr<desktop::Effect> effect)
    : host_(host), effect_(std::move(effect))
{
    // Must stay true to its promise: process opens a flush-denormals scope before its first effect
    // call.
    effect_->setCallerFlushes(true);  // process holds the modes around every effect call
    plugin_.desc = &kDescriptor;
    plugin_.plugin_data = this;
    // The extensions are looked up here and not in the constructor, because CLAP forbids asking
    // the host for them before init. Each may come back null and is tested where it is used.
    plugin_.init = [](const clap_plugin* p) {
        ClapPlugin* self = from(p);
        auto get = [self](const char* id) {
            return self->host_->get_extension ? self->host_->get_extension(self->host_, id) : nullptr;
        };
        self->threadCheck_ = static_cast<const clap_host_thread_check*>(get(CLAP_EXT_THREAD_CHECK));
        self->hostLatency_ = static_cast<const clap_host_latency*>(get(CLAP_EXT_LATENCY));
        self->hostParams_ = static_cast<const clap_host_params*>(get(CLAP_EXT_PARAMS));
        return true;
    };
    // The clap_plugin struct is a member of the object being deleted, so the host's pointer is
    // dead once this returns.
    plugin_.destroy = [](const clap_plugin* p) { delete from(p); };
    plugin_.activate = [](const clap_plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames) {
        return from(p)->activate(rate, minFrames, maxFrames);
    };
    plugin_.deactivate = [](const clap_plugin* p) { from(p)->deactivate(); };
    plugin_.start_processing = [](const clap_plugin* p) { return from(p)->active_; };
    plugin_.stop_processing = [](const clap_plugin*) {};
    plugin_.reset = [](const clap_plugin* p) { from(p)->effect_->reset(); };
    plugin_.process = [](const clap_plugin* p, const clap_process* process) {
        return from(p)->process(process);
    };
    plugin_.get_extension = [](const clap_plugin* p, const char* id) { return from(p)->extension(id); };
    plugin_.on_main_thread = [](const clap_plugin*) {};
}

// Defined here because the header knows ClapEditor by declaration only and unique_ptr needs the
// full type to delete it. editor_ is the last member and so is destroyed first, while the effect
// and the edit queue it uses still exist.
ClapPlugin::~ClapPlugin() = default;

// Without the thread-check extension the answer is true, so the guards built on this reject calls
// only where the host can tell threads apart.
bool ClapPlugin::mainThread() const
{
    return !threadCheck_ || !threadCheck_->is_main_thread || threadCheck_->is_main_thread(host_);
}

// [SECTION] lifecycle

bool ClapPlugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    // A second activate without a deactivate is refused, leaving the running setup as it is.
    if (active_ || !mainThread())
        return false;
    // The kernel's time constants need a real rate; a block limit it can size its lines for.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || maxFrames < 1 || minFrames > maxFrames ||
        maxFrames > (1u << 24))
        return false;
    // Exceptions must not cross into the host's C code. On failure active_ is still false, so
    // process keeps refusing.
    try {
        effect_->prepare(sampleRate, 2, static_cast<int>(maxFrames));
    } catch (...) {
        return false;
    }
    // process cuts its pieces to this length, so the effect is not handed more frames than it was
    // prepared for.
    blockLimit_ = maxFrames;
    effect_->reset();
    transport_.setRate(sampleRate);
    transport_.restart();  // the first block stores the transport whatever it holds
    // Read after prepare, then held as the latency the host is told until the next activation.
    // Clearing restartAsked_ lets this activation ask for one restart of its own.
    activeLatency_ = effect_->latencySamples();
    restartAsked_.store(false);
    active_ = true;
    return true;
}

// Lowers the flag and leaves the effect alone; the next activate prepares and resets it.
void ClapPlugin::deactivate()
{
    if (!mainThread())
        return;
    active_ = false;
}

// While active this is the value from activation, even if a setting has moved the real one.
// Activated at 64 samples and now needing 128, it reports 64 until the host restarts. A negative
// latency is reported as 0.
uint32_t ClapPlugin::latency() const
{
    return static_cast<uint32_t>(std::max(active_ ? activeLatency_ : effect_->latencySamples(), 0));
}

void ClapPlugin::latencyMayHaveMoved(bool audioThread)
{
    if (active_) {
        // The exchange runs only when the latency differs, so an unchanged one does not use up the
        // request. After the first request the flag stays set, and further changes in the same
        // activation do not ask again.
        if (effect_->latencySamples() != activeLatency_ && !restartAsked_.exchange(true))
            host_->request_restart(host_);
    } else if (!audioThread && hostLatency_ && hostLatency_->changed) {
        hostLatency_->changed(host_);
    }
}

// [SECTION] events

void ClapPlugin::gather(const clap_input_events* events)
{
    // Fills a fixed array, so nothing is allocated on the audio thread. Reading stops once
    // kMaxEvents events are stored; skipped kinds do not count towards that.
    eventCount_ = 0;
    if (!events || !events->size || !events->get)
        return;
    const uint32_t count = events->size(events);
    for (uint32_t i = 0; i < count && eventCount_ < kMaxEvents; ++i) {
        const clap_event_header* header = events->get(events, i);
        // Type numbers have meaning within one event space, so the space is checked along with the
        // type. The size test makes sure that the fields read after the cast are really there.
        if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE ||
            header->size < sizeof(clap_event_param_value))
            continue;
        const auto* change = reinterpret_cast<const clap_event_param_value*>(header);
        Event event{change->param_id, header->time, change->value};
        // After every event at the same or an earlier time: a host that sends them out of
        // order still gets each at its own offset, equal times in arrival order.
        int pos = eventCount_;
        // With 0, 32 and 64 stored, a new event at 32 shifts 64 up and lands at index 2, behind
        // the earlier 32. Events that arrive in order never enter the loop.
        while (pos > 0 && events_[static_cast<size_t>(pos - 1)].time > event.time) {
            events_[static_cast<size_t>(pos)] = events_[static_cast<size_t>(pos - 1)];
            --pos;
        }
        events_[static_cast<size_t>(pos)] = event;
        ++eventCount_;
    }
}

// Shared by process and flush. The bypass is a flag of the effect and not one of its parameters,
// so its id is handled first, with 0.5 and above meaning on.
void ClapPlugin::apply(const Event& event)
{
    if (event.id == kBypassId) {
        effect_->setBypass(event.value >= 0.5);
        return;
    }
    // setValue ignores unknown ids, reads a NaN as the default and clamps, as for every binding.
    if (effect_->setValue(event.id, desktop::narrowToFloat(event.value)))
        latencyMayHaveMoved(true);
}

void ClapPlugin::flush(const clap_input_events* in, const clap_output_events* out)
{
    // The editor's edits leave before the host's events are applied, so when both touch one
    // parameter the host's value is the one that stays in the effect.
    sendEdits(out);
    gather(in);
    for (int i = 0; i < eventCount_; ++i)
        apply(events_[static_cast<size_t>(i)]);
    eventCount_ = 0;
    // apply reports latency changes as if from the audio thread, which does nothing while
    // inactive. This single call after the batch tells the host instead.
    if (!active_ && mainThread())
        latencyMayHaveMoved(false);
}

// [SECTION] editor

bool ClapPlugin::createEditor()
{
    // One editor at a time: a second create fails until destroyEditor has run.
    if (editor_ || !mainThread())
        return false;
    try {
        editor_ = std::make_unique<ClapEditor>(*this, host_);
    } catch (...) {
        return false;
    }
    return true;
}

// Deleting the editor also closes its view and unregisters its host timer. A call from another
// thread is ignored, and the editor stays.
void ClapPlugin::destroyEditor()
{
    if (mainThread())
        editor_.reset();
}

void ClapPlugin::editorEdit(const EditRecord& record)
{
    // Queued before the host is asked, so that a flush which follows at once finds the record. The
    // request matters when no audio runs, as process would not come to collect it.
    edits_.push(record);
    if (hostParams_ && hostParams_->request_flush)
        hostParams_->request_flush(host_);
}

void ClapPlugin::editorValue(uint32_t id, float plain)
{
    if (id == kBypassId) {
        effect_->setBypass(plain >= 0.5f);
    } else {
        // An unknown id leaves both the effect and the queue untouched.
        if (!effect_->param(id))
            return;
        if (effect_->setValue(id, plain))
            latencyMayHaveMoved(false);
    }
    // The value is read back, so the host records what the effect really holds and not what was
    // asked for. A bypass edit of 0.7, for example, is reported as 1.0.
    double value = 0.0;
    paramValue(id, &value);
    editorEdit({EditRecord::kValue, id, value});
}

void ClapPlugin::sendEdits(const clap_output_events* out)
{
    EditRecord record;
    // The queue is emptied even when the host gives no output list; those records are dropped
    // rather than sent late with a later block.
    while (edits_.pop(record)) {
        if (!out || !out->try_push)
            continue;
        if (record.kind == EditRecord::kValue) {
            clap_event_param_value e{};
            // Time 0 is the block's start, as an edit carries no sample position. All edits share
            // it, so they keep the order in which they were queued.
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            e.param_id = record.id;
            // In CLAP, -1 is the wildcard: the value holds for the whole parameter and not for a
            // single note, port, channel or key.
            e.note_id = e.port_index = e.channel = e.key = -1;
            e.value = record.value;
            out->try_push(out, &e.header);
        } else {
            clap_event_param_gesture e{};
            const uint16_t type = record.kind == EditRecord::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                    : CLAP_EVENT_PARAM_GESTURE_END;
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            e.param_id = record.id;
            out->try_push(out, &e.header);
        }
    }
}

// [SECTION] audio thread

clap_process_status ClapPlugin::process(const clap_process* process)
{
    // Besides a missing process struct, this catches blocks that arrive before activate has
    // succeeded.
    if (!process || !active_)
        return CLAP_PROCESS_ERROR;
    gather(process->in_events);
    const auto count = static_cast<size_t>(eventCount_);
    size_t next = 0;
    const uint32_t frames = process->frames_count;
    if (process->transport)
        publishTransport(*process->transport);
    transport_.advance(frames);

    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    int channels = 0;
    const clap_audio_buffer* outBus =
        process->audio_outputs_count > 0 && process->audio_outputs ? &process->audio_outputs[0] : nullptr;
    // Stays at zero channels when either side offers no 32-bit buffers. The effect is then
    // skipped, but events, edits and the output silence below are still handled.
    if (process->audio_inputs_count > 0 && process->audio_inputs && outBus && outBus->data32 &&
        process->audio_inputs[0].data32) {
        const clap_audio_buffer& inBus = process->audio_inputs[0];
        // At most two, and no more than both buses have: mono in and stereo out gives 1, and the
        // second output channel is cleared at the end.
        channels = static_cast<int>(std::min<uint32_t>(std::min(inBus.channel_count, outBus->channel_count), 2));
        for (int c = 0; c < channels; ++c) {
            in[c] = inBus.data32[c];
            out[c] = outBus->data32[c];
            // One missing buffer turns audio off for the whole block. It also ends the loop, since
            // c is then no longer below channels.
            if (!in[c] || !out[c])
                channels = 0;
        }
    }

    // Lives until the function returns and so covers each effect call below, as the constructor
    // told the effect.
    const dsp::ScopedFlushDenormals flushDenormals;
    const float* inAt[2] = {nullptr, nullptr};
    float* outAt[2] = {nullptr, nullptr};
    // Cuts the block at event times and at blockLimit_. With 256 frames, a limit of 128 and one
    // event at 100, the pieces are 0 to 100, 100 to 228 and 228 to 256, and the event is applied
    // before the second.
    for (uint32_t p = 0; p < frames;) {
        for (; next < count && events_[next].time <= p; ++next)
            apply(events_[next]);
        uint32_t n = std::min(blockLimit_, frames - p);
        // The subtraction cannot wrap: events at or before p have just been applied, so the next
        // one lies later.
        if (next < count)
            n = std::min(n, events_[next].time - p);
        // A piece of zero frames would keep p in place and never end the loop.
        n = std::max(n, 1u);
        if (channels > 0) {
            for (int c = 0; c < channels; ++c) {
                inAt[c] = in[c] + p;
                outAt[c] = out[c] + p;
            }
            effect_->process(inAt, outAt, channels, static_cast<int>(n));
        }
        p += n;
    }
    // Events past the block still apply, at its end.
    for (; next < count; ++next)
        apply(events_[next]);
    // Sent after the block's own events are applied. The output list is valid for this call alone,
    // so the queue cannot be left for later use of it.
    sendEdits(process->out_events);

    // Output channels the effect did not write carry silence, not stale host memory.
    if (outBus && outBus->data32)
        for (uint32_t c = static_cast<uint32_t>(channels); c < outBus->channel_count; ++c)
            if (float* buffer = outBus->data32[c])
                std::memset(buffer, 0, sizeof(float) * frames);
    return CLAP_PROCESS_CONTINUE;
}

// The block's transport into the effect's first beat slot, where the panel's beat grid reads
// it. Beats are quarter notes. Transport events within the block are left alone: the grid
// needs the block's start.
void ClapPlugin::publishTransport(const clap_event_transport& transport)
{
    const uint32_t flags = transport.flags;
    // CLAP stores beats as fixed-point integers, and the factor stands for one beat: a raw
    // position of three times the factor becomes 3.0 quarter notes.
    const double toQuarters = 1.0 / static_cast<double>(CLAP_BEATTIME_FACTOR);
    QVKBeatHostTime host{};
    // Needs both tempo and beat position, while the bar start below needs the beats timeline
    // alone. The numbers are copied in either case, and a reader has to look at these flags before
    // using them.
    host.tempoAndTimeValid = (flags & CLAP_TRANSPORT_HAS_TEMPO) && (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE);
    host.playing = (flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    host.signatureValid = (flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0;
    host.barStartValid = (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0;
    host.numerator = transport.tsig_num;
    host.denominator = transport.tsig_denom;
    host.tempo = transport.tempo;
    host.quarterNotes = static_cast<double>(transport.song_pos_beats) * toQuarters;
    host.barStart = static_cast<double>(transport.bar_start) * toQuarters;
    transport_.publish(effect_->beatSlots()[0], host);
}

// [SECTION] parameters

bool ClapPlugin::paramInfo(uint32_t index, clap_param_info* info) const
{
    // The effect's parameters keep their own order and the bypass follows them. With 20
    // parameters, index 20 is the bypass and 21 is refused, which agrees with the count that
    // kParams gives.
    if (!info)
        return false;
    const std::vector<desktop::ParamSpec>& params = effect_->params();
    *info = clap_param_info{};
    if (index == params.size()) {
        info->id = kBypassId;
        info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_BYPASS;
        copyText("Bypass", info->name, sizeof info->name);
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = 0.0;
        return true;
    }
    if (index > params.size())
        return false;
    const desktop::ParamSpec& spec = params[index];
    info->id = spec.id;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | (stepped(spec) ? CLAP_PARAM_IS_STEPPED : 0);
    copyText(spec.name, info->name, sizeof info->name);
    copyText(spec.group, info->module, sizeof info->module);
    info->min_value = spec.minValue;
    info->max_value = spec.maxValue;
    info->default_value = spec.defaultValue;
    return true;
}

// Also used by editorValue to read back an edit. An unknown id fails and leaves the output
// untouched.
bool ClapPlugin::paramValue(clap_id id, double* value) const
{
    if (!value)
        return false;
    if (id == kBypassId) {
        *value = effect_->bypass() ? 1.0 : 0.0;
        return true;
    }
    if (!effect_->param(id))
        return false;
    *value = effect_->value(id);
    return true;
}

bool ClapPlugin::valueToText(clap_id id, double value, char* out, uint32_t capacity) const
{
    // NaN is refused here because the clamp below would let it through.
    if (!out || capacity == 0 || std::isnan(value))
        return false;
    if (id == kBypassId) {
        copyText(value >= 0.5 ? "On" : "Off", out, capacity);
        return true;
    }
    const desktop::ParamSpec* spec = effect_->param(id);
    if (!spec)
        return false;
    // Clamped before formatting, so a value outside the range shows the text of the nearest limit.
    const float plain = std::clamp(desktop::narrowToFloat(value), spec->minValue, spec->maxValue);
    copyText(effect_->valueString(*spec, plain), out, capacity);
    return true;
}

bool ClapPlugin::textToValue(clap_id id, const char* text, double* value) const
{
    if (!text || !value)
        return false;
    // The bypass has no spec in the effect, so a local one lets it go through the same parser as
    // the parameters.
    desktop::ParamSpec bypass;
    bypass.unit = 2;
    const desktop::ParamSpec* spec = id == kBypassId ? &bypass : effect_->param(id);
    if (!spec)
        return false;
    const std::optional<float> plain = desktop::parseValueText(*spec, text);
    // Text that does not parse fails without writing a value. A number beyond the range is
    // accepted and moved to the nearest limit.
    if (!plain || std::isnan(*plain))
        return false;
    *value = std::clamp(*plain, spec->minValue, spec->maxValue);
    return true;
}

// [SECTION] state

bool ClapPlugin::save(const clap_ostream* stream) const
{
    if (!stream || !stream->write || !mainThread())
        return false;
    std::vector<uint8_t> bytes;
    // The block is encoded in full before the first write, so a failure to encode leaves the
    // stream untouched.
    try {
        bytes = desktop::state::encode(*effect_, effect_->bypass());
    } catch (...) {
        return false;
    }
    // A stream may take fewer bytes than offered: if it accepts 600 of 1000, the next round offers
    // the remaining 400.
    for (size_t done = 0; done < bytes.size();) {
        const int64_t wrote = stream->write(stream, bytes.data() + done, bytes.size() - done);
        // Zero or less counts as failure, which also rules out an endless loop. A count above what
        // was offered is refused, so done never passes the end.
        if (wrote <= 0 || static_cast<uint64_t>(wrote) > bytes.size() - done)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Decodes the block first and assigns afterwards: the bypass flag, values and preset found in it
// are set below only once the reads have succeeded.
bool ClapPlugin::load(const clap_istream* stream)
{
    if (!stream || !stream->read || !mainThread())
        return false;
    desktop::state::Saved saved;
    bool bypass = false;
    try {
        std::unique_ptr<desktop::state::Dictionary> dictionary =
            desktop::state::readBlock([stream](uint8_t* out, size_t want) { return stream->read(stream, out, want); });
        if (!dictionary)
            return false;
        saved = desktop::state::read(*effect_, dictionary.get());
        bypass = desktop::state::bypassIn(dictionary.get());
        effect_->readExtraState(*dictionary, false);
    } catch (...) {
        return false;
    }
    effect_->setBypass(bypass);
    for (const auto& [id, plain] : saved.values)
        effect_->setValue(id, plain);
    // Set after the values, in the same order as when the editor selects a preset.
    if (saved.hasPreset)
        effect_->setCurrentPreset({saved.presetNumber, saved.presetName});
    // These values did not pass through the edit queue, so the host must be told to read them all
    // again.
    if (hostParams_ && hostParams_->rescan)
        hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    latencyMayHaveMoved(false);
    return true;
}

// [SECTION] extensions

const clap_plugin_audio_ports ClapPlugin::kAudioPorts = {
    [](const clap_plugin*, bool) -> uint32_t { return 1; },
    [](const clap_plugin*, uint32_t index, bool isInput, clap_audio_port_info* info) {
        if (index != 0 || !info)
            return false;
        *info = clap_audio_port_info{};
        // Both directions can use id 0, since port ids need to differ only within one direction.
        // in_place_pair below names the other side's port by this id, which allows the host to
        // pass one buffer for both.
        info->id = 0;
        copyText(isInput ? "Input" : "Output", info->name, sizeof info->name);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = 0;  // the kernel reads a sample before it writes it
        return true;
    },
};

// The count is one more than the effect's parameters, to make room for the bypass that paramInfo
// places last.
const clap_plugin_params ClapPlugin::kParams = {
    [](const clap_plugin* p) { return static_cast<uint32_t>(from(p)->effect_->params().size() + 1); },
    [](const clap_plugin* p, uint32_t index, clap_param_info* info) { return from(p)->paramInfo(index, info); },
    [](const clap_plugin* p, clap_id id, double* value) { return from(p)->paramValue(id, value); },
    [](const clap_plugin* p, clap_id id, double value, char* out, uint32_t capacity) {
        return from(p)->valueToText(id, value, out, capacity);
    },
    [](const clap_plugin* p, clap_id id, const char* text, double* value) {
        return from(p)->textToValue(id, text, value);
    },
    [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) { from(p)->flush(in, out); },
};

const clap_plugin_state ClapPlugin::kState = {
    [](const clap_plugin* p, const clap_ostream* stream) { return from(p)->save(stream); },
    [](const clap_plugin* p, const clap_istream* stream) { return from(p)->load(stream); },
};

// Hosts read this after activation or after the changed callback, and latency() picks the frozen
// or the current value to match.
const clap_plugin_latency ClapPlugin::kLatency = {
    [](const clap_plugin* p) { return from(p)->latency(); },
};

// Null tells the host that an extension is not supported. The tables are static and shared by all
// instances, so their callbacks find the instance from the clap_plugin they are given.
const void* ClapPlugin::extension(const char* id) const
{
    if (!id)
        return nullptr;
    if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS))
        return &kAudioPorts;
    if (!std::strcmp(id, CLAP_EXT_PARAMS))
        return &kParams;
    if (!std::strcmp(id, CLAP_EXT_STATE))
        return &kState;
    if (!std::strcmp(id, CLAP_EXT_LATENCY))
        return &kLatency;
    if (!std::strcmp(id, CLAP_EXT_GUI))
        return &ClapEditor::kGui;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
        return &ClapEditor::kTimerSupport;
    return nullptr;
}

}  // namespace corvane::clapbinding
