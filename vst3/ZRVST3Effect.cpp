// The VST 3 component, processor and controller in one object.
//
// [SECTION] helpers
// [SECTION] creation
// [SECTION] lifecycle
// [SECTION] processing setup
// [SECTION] audio thread
// [SECTION] controller
// [SECTION] state

#include "vst3/ZRVST3Effect.h"

#include "dsp/FlushDenormals.h"
#include "effect/BeatTransport.h"
#include "compressor/CompressorEffect.h"
#include "state/Dictionary.h"
#include "state/State.h"
#include "vst3/Ids.h"
#include "vst3/Utf16.h"
#include "vst3/VST3ViewHost.h"
#include "vst3/ZRParameter.h"
#include "vst3/ZRPlugView.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvane::vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

// [SECTION] helpers

namespace {

// Negative, so it cannot collide with a parameter: gatherEvents drops host ids above 0x7FFFFFFF,
// and the rest stay at 0 or above as int32.
constexpr int32 kMidiEventId = -1;

double monotonicSeconds()
{
    return qvk_beat_host_seconds(qvk_beat_host_ticks());
}

}  // namespace

// [SECTION] creation

ZRVST3Effect::ZRVST3Effect() : ZRVST3Effect(desktop::createEffect()) {}

ZRVST3Effect::ZRVST3Effect(std::unique_ptr<desktop::Effect> effect) : effect_(std::move(effect))
{
    effect_->setCallerFlushes(true);  // process holds the modes around every effect call
    transport_.setRate(processSetup.sampleRate);
}

ZRVST3Effect::~ZRVST3Effect()
{
    // Stopped here in the body, while the effect and the other members still exist; they are
    // destroyed only after it.
    latency_.stop();
}

FUnknown* ZRVST3Effect::createInstance(void*)
{
    try {
        // The cast picks one of the several interface bases, since a direct conversion to FUnknown
        // would be ambiguous. Exceptions end here as a null result and do not reach the host.
        return static_cast<IAudioProcessor*>(new ZRVST3Effect());
    } catch (...) {
        return nullptr;
    }
}

// [SECTION] lifecycle

tresult PLUGIN_API ZRVST3Effect::initialize(FUnknown* context)
{
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk)
        return result;
    try {
        addAudioInput(u"Input", SpeakerArr::kStereo);
        addAudioOutput(u"Output", SpeakerArr::kStereo);
        if (effect_->wantsMIDI()) {
            effect_->setReceivesMIDI(true);
            addEventInput(u"MIDI In", 16);
        }
        registerParameters();
    } catch (...) {
        // Undoes the base class's initialize, so a failed start leaves no buses, units or
        // parameters behind.
        SingleComponentEffect::terminate();
        return kOutOfMemory;
    }
    // The starting point for later comparisons: only a latency that differs from this figure is
    // reported to the host.
    reportedLatency_.store(effect_->latencySamples());

    // The latency check runs on the host context's run loop when it offers one.
    Linux::IRunLoop* loop = nullptr;
    if (context && context->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) ==
                       kResultOk && loop) {
        latency_.setHostRunLoop(loop);
        // queryInterface has already added a reference, and owned takes it over without adding
        // another.
        contextRunLoop_ = owned(loop);  // the editor's too, when its plug frame has none
    }
    return kResultOk;
}

tresult PLUGIN_API ZRVST3Effect::terminate()
{
    // The check is stopped and gives up its loop before the component releases its own reference
    // to that loop.
    latency_.stop();
    latency_.setHostRunLoop(nullptr);
    contextRunLoop_ = nullptr;
    // Open editors stay, quiet: their hosts answer alive() false from now on.
    for (const std::weak_ptr<VST3ViewHost>& weak : viewHosts_)
        if (const auto host = weak.lock())
            host->detach();
    active_ = false;
    return SingleComponentEffect::terminate();
}

void ZRVST3Effect::registerParameters()
{
    const std::vector<std::string> groups = effect_->groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        String128 name{};
        utf8ToUtf16(groups[i], name, 128);
        // Unit ids start at 1 because 0 is the root unit. groups[2] becomes unit 3, and the lookup
        // below gives the same number to a parameter of that group: position 2 plus 1.
        addUnit(new Unit(name, static_cast<UnitID>(i + 1), kRootUnitId, kNoProgramListId));
    }
    for (const desktop::ParamSpec& spec : effect_->params()) {
        UnitID unit = kRootUnitId;
        if (!spec.group.empty()) {
            const auto it = std::find(groups.begin(), groups.end(), spec.group);
            // A parameter whose group is empty or not in the list stays in the root unit.
            if (it != groups.end())
                unit = static_cast<UnitID>(it - groups.begin()) + 1;
        }
        auto* parameter = new ZRParameter(spec, *effect_, unit);
        // Equal to the default on a fresh instance; after terminate and a second initialize
        // the effect keeps its values, and the host should see them.
        parameter->setNormalized(spec.toNormalized(effect_->value(spec.id)));
        parameters.addParameter(parameter);
    }
    // Bypass is not one of the effect's own params, so it is added by hand with one step, which
    // makes it an on/off switch. The other methods handle its id apart for the same reason.
    Parameter* bypass = parameters.addParameter(u"Bypass", nullptr, 1, 0.0,
                                                ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                                                static_cast<int32>(kBypassId), kRootUnitId);
    if (bypass)
        bypass->setNormalized(effect_->bypass() ? 1.0 : 0.0);
}

tresult PLUGIN_API ZRVST3Effect::setActive(TBool state)
{
    if (!state) {
        // The timer is stopped first, then one last check runs by hand. The active_ test keeps a
        // repeated deactivation from checking again.
        latency_.stop();
        // A change flagged since the last check is not left for the next activation.
        if (active_)
            checkLatency();
        active_ = false;
        return kResultOk;
    }
    int channels = 2;
    if (AudioBus* out = audioBus(kOutput); out && out->getArrangement() == SpeakerArr::kMono)
        channels = 1;
    // At least 1, so that process, which splits its blocks by this limit, can move forward.
    const int32 limit = std::max<int32>(processSetup.maxSamplesPerBlock, 1);
    try {
        effect_->prepare(processSetup.sampleRate, channels, limit);
    } catch (...) {
        return kOutOfMemory;
    }
    // Set only once prepare has succeeded; process must not hand the effect more frames than it
    // was prepared for.
    blockLimit_ = limit;
    transport_.restart();  // the first block stores the transport whatever it holds
    effect_->reset();
    // Stored without telling the handler: this is the new baseline, and the periodic check reports
    // only what differs from it.
    reportedLatency_.store(effect_->latencySamples());
    active_ = true;
    // Every 250 ms; a run loop takes no leeway, its timing is the host's.
    latency_.start();
    return kResultOk;
}

void ZRVST3Effect::checkLatency()
{
    checkLatency(componentHandler);
}

void ZRVST3Effect::checkLatency(IComponentHandler* handler)
{
    // Takes the flag and clears it in one step, so a change that arrives during the check sets it
    // again for the next one. The acquire pairs with the release store in apply, which makes the
    // audio thread's change visible here.
    if (!latencyCheck_.exchange(false, std::memory_order_acq_rel))
        return;
    const int32_t latency = effect_->latencySamples();
    // The exchange gives back the figure the host was last told. With 64 reported and 128 now, it
    // returns 64 and the host is notified; the next flagged check gets 128 back and stops here.
    if (reportedLatency_.exchange(latency) == latency)
        return;
    if (handler)
        handler->restartComponent(kLatencyChanged);
}

IComponentHandler* ZRVST3Effect::currentHandler()
{
    return componentHandler;
}

void ZRVST3Effect::checkLatencyWithoutRunLoop()
{
    // For hosts without a run loop, where no timer consumes the flag: setParamNormalized, getState
    // and setState call this so that their visits do the check instead.
    if (active_ && !latency_.currentLoop())
        checkLatency();
}

// [SECTION] processing setup

tresult PLUGIN_API ZRVST3Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                    SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs)
        return kResultFalse;
    const SpeakerArrangement arrangement = inputs[0];
    // Input and output must have the same layout, mono or stereo. Everything is tested before
    // either bus is changed, so a refused request leaves both as they were.
    if (outputs[0] != arrangement)
        return kResultFalse;
    if (arrangement != SpeakerArr::kMono && arrangement != SpeakerArr::kStereo)
        return kResultFalse;
    AudioBus* in = audioBus(kInput);
    AudioBus* out = audioBus(kOutput);
    if (!in || !out)
        return kResultFalse;
    in->setArrangement(arrangement);
    out->setArrangement(arrangement);
    return kResultTrue;
}

tresult PLUGIN_API ZRVST3Effect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API ZRVST3Effect::setupProcessing(ProcessSetup& setup)
{
    if (setup.symbolicSampleSize != kSample32)
        return kResultFalse;
    // The kernel's time constants need a real rate; keep the previous setup otherwise.
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate))
        return kResultFalse;
    const tresult result = SingleComponentEffect::setupProcessing(setup);
    // Reads the rate from processSetup and not from the argument, so the transport follows the
    // setup the base class actually holds.
    transport_.setRate(processSetup.sampleRate);
    return result;
}

tresult PLUGIN_API ZRVST3Effect::setProcessing(TBool)
{
    return kResultOk;
}

uint32 PLUGIN_API ZRVST3Effect::getLatencySamples()
{
    // A negative latency would turn into a huge unsigned number, -1 into 4294967295, so it is
    // raised to 0.
    return static_cast<uint32>(std::max(effect_->latencySamples(), 0));
}

uint32 PLUGIN_API ZRVST3Effect::getTailSamples()
{
    return 0;
}

uint32 PLUGIN_API ZRVST3Effect::getProcessContextRequirements()
{
    return kProcessContextNeeds;
}

// [SECTION] audio thread

void ZRVST3Effect::insertEvent(const Event& event)
{
    // After every event at the same or an earlier offset: equal offsets keep arrival order.
    int pos = eventCount_;
    // One step of an insertion sort. With offsets 0, 32 and 64 held, a new 32 moves the 64 up and
    // lands in slot 2, behind the earlier 32. The caller must have checked that eventCount_ is
    // below kMaxEvents, as there is no test here.
    while (pos > 0 && events_[static_cast<size_t>(pos - 1)].sampleOffset > event.sampleOffset) {
        events_[static_cast<size_t>(pos)] = events_[static_cast<size_t>(pos - 1)];
        --pos;
    }
    events_[static_cast<size_t>(pos)] = event;
    ++eventCount_;
}

void ZRVST3Effect::gatherEvents(ProcessData& data)
{
    // Parameter points go in before notes, and insertEvent keeps arrival order, so at equal
    // offsets a parameter change is applied before a note.
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue)
                continue;
            const int32 points = queue->getPointCount();
            if (points <= 0 || eventCount_ >= kMaxEvents)
                continue;
            const ParamID id = queue->getParameterId();
            if (id > 0x7FFFFFFFu)
                continue;  // not ours, and it must not read as the MIDI marker
            // Each point becomes its own event, so automation inside a block keeps its timing.
            // Points that come once the array is full are dropped.
            for (int32 i = 0; i < points && eventCount_ < kMaxEvents; ++i) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(i, offset, value) != kResultOk)
                    continue;
                Event event;
                event.id = static_cast<int32_t>(id);
                event.sampleOffset = offset;
                event.value = value;
                insertEvent(event);
            }
        }
    }

    // Placed before the event list, whose early return would otherwise skip the transport in
    // blocks without notes.
    if (data.processContext)
        publishTransport(*data.processContext);

    IEventList* list = data.inputEvents;
    if (!list || eventCount_ >= kMaxEvents)
        return;
    const int32 count = list->getEventCount();
    for (int32 i = 0; i < count && eventCount_ < kMaxEvents; ++i) {
        Steinberg::Vst::Event hostEvent{};
        if (list->getEvent(i, hostEvent) != kResultOk)
            continue;
        Event event;
        event.id = kMidiEventId;
        event.sampleOffset = hostEvent.sampleOffset;
        if (hostEvent.type == Steinberg::Vst::Event::kNoteOnEvent) {
            // The lower bound is 1 because in MIDI a note-on with velocity 0 means note-off. A
            // velocity of 0.5 gives 63.5, which rounds to 64; NaN gives 1.
            const NoteOnEvent& on = hostEvent.noteOn;
            // Clamped before rounding, so an out-of-range or NaN velocity stays a valid byte.
            const float velocity = std::isnan(on.velocity) ? 1.0f : std::clamp(on.velocity * 127.0f, 1.0f, 127.0f);
            // The status byte is the message type in the high four bits and the channel in the low
            // four: a note-on for channel 2 gives 0x92.
            event.status = static_cast<uint8_t>(0x90 | (on.channel & 0x0F));
            event.data1 = static_cast<uint8_t>(on.pitch & 0x7F);
            event.data2 = static_cast<uint8_t>(std::lround(velocity));
        } else if (hostEvent.type == Steinberg::Vst::Event::kNoteOffEvent) {
            const NoteOffEvent& off = hostEvent.noteOff;
            event.status = static_cast<uint8_t>(0x80 | (off.channel & 0x0F));
            event.data1 = static_cast<uint8_t>(off.pitch & 0x7F);
            event.data2 = 0;
        } else {
            continue;
        }
        insertEvent(event);
    }
}

void ZRVST3Effect::publishTransport(const ProcessContext& context)
{
    const uint32 state = context.state;
    QVKBeatHostTime host{};
    // Tempo and musical position count only together: if either is missing, both are marked as not
    // valid. The numbers below are copied regardless, and the flags say which of them may be used.
    host.tempoAndTimeValid = (state & ProcessContext::kTempoValid) && (state & ProcessContext::kProjectTimeMusicValid);
    host.playing = (state & ProcessContext::kPlaying) != 0;
    host.signatureValid = (state & ProcessContext::kTimeSigValid) != 0;
    host.barStartValid = (state & ProcessContext::kBarPositionValid) != 0;
    host.numerator = context.timeSigNumerator;
    host.denominator = context.timeSigDenominator;
    host.tempo = context.tempo;
    host.quarterNotes = context.projectTimeMusic;
    host.barStart = context.barPositionMusic;
    transport_.publish(effect_->beatSlots()[0], host);
    effect_->hostTiming(host.tempoAndTimeValid, host.quarterNotes, host.tempo, host.playing);
}

void ZRVST3Effect::apply(const Event& event)
{
    // Runs on the audio thread, from process. Values go to the effect only; the controller's
    // Parameter objects are not touched here.
    if (event.id == static_cast<int32_t>(kBypassId)) {
        effect_->setBypass(event.value >= 0.5);
    } else if (event.id == kMidiEventId) {
        effect_->midi(event.status, event.data1, event.data2, monotonicSeconds());
    } else if (event.id >= 0) {
        const uint32_t id = static_cast<uint32_t>(event.id);
        const desktop::ParamSpec* spec = effect_->param(id);
        if (!spec)
            return;
        // A NaN from the host means "the default", as everywhere else.
        const float plain = std::isnan(event.value) ? spec->defaultValue : spec->toPlain(event.value);
        // The host is not called from the audio thread. The flag is left for checkLatency, which
        // compares the figures and notifies the handler.
        if (effect_->setValue(id, plain))
            latencyCheck_.store(true, std::memory_order_release);
    }
}

tresult PLUGIN_API ZRVST3Effect::process(ProcessData& data)
{
    eventCount_ = 0;
    gatherEvents(data);
    const size_t count = static_cast<size_t>(eventCount_);
    size_t next = 0;

    const int32 frames = data.numSamples;
    // Moved on after gatherEvents has published the host's position for this block, and also when
    // the call carries no audio.
    transport_.advance(frames);
    const bool audio = frames > 0 && data.numInputs > 0 && data.numOutputs > 0 && data.inputs &&
                       data.outputs && data.symbolicSampleSize == kSample32;
    // Hosts may call process with no frames or no buses just to deliver parameter changes, so all
    // the events are applied at once, whatever their offsets.
    if (!audio) {
        for (; next < count; ++next)
            apply(events_[next]);
        if (data.numOutputs > 0 && data.outputs)
            data.outputs[0].silenceFlags = 0;
        return kResultOk;
    }

    AudioBusBuffers& inBus = data.inputs[0];
    AudioBusBuffers& outBus = data.outputs[0];
    float** const inputs = inBus.channelBuffers32;
    float** const outputs = outBus.channelBuffers32;
    // The smaller of the two channel counts, at most 2: a mono input with a stereo output runs one
    // channel, and the second output is cleared at the end.
    int channels = std::clamp(std::min(inBus.numChannels, outBus.numChannels), 0, 2);
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    if (channels > 0 && inputs && outputs) {
        for (int c = 0; c < channels; ++c) {
            in[c] = inputs[c];
            out[c] = outputs[c];
            // One missing buffer turns processing off for the whole block, and setting channels to
            // 0 also ends this loop. Events are still applied and the outputs that exist are
            // cleared.
            if (!in[c] || !out[c])
                channels = 0;
        }
    } else {
        channels = 0;
    }

    // Our floating-point modes for all of the audio work, sub-blocks, meters and loudness
    // alike, in one guard per host call; the host's event queues were read before it.
    const dsp::ScopedFlushDenormals flushDenormals;
    if (count == 0 && frames <= blockLimit_) {
        // Most calls: no event, one sub-block.
        if (channels > 0)
            effect_->process(in, out, channels, frames);
    } else {
        const float* inAt[2] = {nullptr, nullptr};
        float* outAt[2] = {nullptr, nullptr};
        // Cuts the block at event offsets and at blockLimit_. With 256 frames, a limit of 128 and
        // events at 100 and 200, the pieces are 100, 100 and 56 frames long, and each event is
        // applied just before the piece that starts at its offset.
        for (int32 p = 0; p < frames;) {
            for (; next < count && events_[next].sampleOffset <= p; ++next)
                apply(events_[next]);
            int32 n = std::min(blockLimit_, frames - p);
            if (next < count)
                n = std::min(n, events_[next].sampleOffset - p);
            // Every pass has to move p forward by at least one frame, or the loop would not end.
            n = std::max(n, 1);
            if (channels > 0) {
                for (int c = 0; c < channels; ++c) {
                    inAt[c] = in[c] + p;
                    outAt[c] = out[c] + p;
                }
                effect_->process(inAt, outAt, channels, n);
            }
            p += n;
        }
    }
    // Events at or past the end of the block take effect now, after the audio; eventCount_ is
    // reset on the next call, so they would otherwise be lost.
    for (; next < count; ++next)
        apply(events_[next]);

    // Output channels the effect did not write carry silence, not stale host memory.
    if (outputs)
        for (int32 c = channels; c < outBus.numChannels; ++c)
            if (float* buffer = outputs[c])
                std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames));
    // No output channel is declared silent, so the host reads the buffers themselves.
    outBus.silenceFlags = 0;
    return kResultOk;
}

// [SECTION] controller

tresult PLUGIN_API ZRVST3Effect::setParamNormalized(ParamID id, ParamValue value)
{
    checkLatencyWithoutRunLoop();
    // NaN is replaced before the base class sees it, so that the Parameter and the effect both get
    // the default.
    if (std::isnan(value)) {
        Parameter* parameter = getParameterObject(id);
        value = parameter ? parameter->getInfo().defaultNormalizedValue : 0.0;
    }
    const tresult result = SingleComponentEffect::setParamNormalized(id, value);
    if (id == kBypassId) {
        effect_->setBypass(value >= 0.5);
        return result;
    }
    const desktop::ParamSpec* spec = effect_->param(id);
    if (!spec)
        return result;
    if (effect_->setValue(id, spec->toPlain(value))) {
        // Unlike apply, this compares and reports at once instead of setting the flag. Storing the
        // new figure with the same exchange keeps the periodic check from reporting it a second
        // time.
        const int32_t latency = effect_->latencySamples();
        if (reportedLatency_.exchange(latency) != latency && componentHandler)
            componentHandler->restartComponent(kLatencyChanged);
    }
    return result;
}

tresult PLUGIN_API ZRVST3Effect::setComponentHandler(IComponentHandler* handler)
{
    const tresult result = SingleComponentEffect::setComponentHandler(handler);
    // Comes after the base class has stored the new handler, so currentHandler already returns it.
    latency_.handlerChanged();
    return result;
}

IPlugView* PLUGIN_API ZRVST3Effect::createView(FIDString name)
{
    if (!name || std::strcmp(name, Steinberg::Vst::ViewType::kEditor) != 0)
        return nullptr;
    try {
        auto host = std::make_shared<VST3ViewHost>(this);
        // The component keeps only a weak reference, so the view alone decides how long the host
        // object lives, while terminate can still detach it if it exists.
        viewHosts_.push_back(host);
        return new ZRPlugView(this, std::move(host));
    } catch (...) {
        return nullptr;
    }
}

// [SECTION] state

tresult PLUGIN_API ZRVST3Effect::getState(IBStream* stream)
{
    checkLatencyWithoutRunLoop();
    if (!stream)
        return kInvalidArgument;
    std::vector<uint8_t> bytes;
    try {
        bytes = desktop::state::encode(*effect_, effect_->bypass());
    } catch (...) {
        return kResultFalse;
    }
    int32 written = 0;
    const auto size = static_cast<int32>(bytes.size());
    // A short write counts as a failure, since the host would otherwise keep a truncated state.
    if (stream->write(bytes.data(), size, &written) != kResultOk || written != size)
        return kResultFalse;
    return kResultOk;
}

tresult PLUGIN_API ZRVST3Effect::setState(IBStream* stream)
{
    checkLatencyWithoutRunLoop();
    if (!stream)
        return kInvalidArgument;
    desktop::state::Saved saved;
    bool bypass = false;
    try {
        std::unique_ptr<desktop::state::Dictionary> dictionary =
            desktop::state::readBlock([stream](uint8_t* out, size_t want) -> int64_t {
                // The stream counts in int32, so a larger request is cut to that range. A read
                // error becomes -1, and otherwise the number of bytes actually read is returned,
                // which can be less than was asked for.
                const auto ask = static_cast<int32>(std::min<size_t>(want, 0x7FFFFFFF));
                int32 got = 0;
                if (stream->read(out, ask, &got) != kResultOk)
                    return -1;
                return got;
            });
        if (!dictionary)
            return kResultFalse;
        // Values and bypass are decoded into locals and applied only after the try block, so an
        // unreadable stream leaves the current ones in place.
        saved = desktop::state::read(*effect_, dictionary.get());
        bypass = desktop::state::bypassIn(dictionary.get());
        effect_->readExtraState(*dictionary, false);
    } catch (...) {
        return kResultFalse;
    }

    effect_->setBypass(bypass);
    if (Parameter* parameter = getParameterObject(kBypassId))
        parameter->setNormalized(bypass ? 1.0 : 0.0);
    for (const auto& [id, plain] : saved.values) {
        effect_->setValue(id, plain);
        const desktop::ParamSpec* spec = effect_->param(id);
        Parameter* parameter = getParameterObject(id);
        // Reads the value back from the effect instead of using the saved one, so the host is
        // shown what the effect really holds. An id that the effect does not know updates no
        // Parameter.
        if (spec && parameter)
            parameter->setNormalized(spec->toNormalized(effect_->value(id)));
    }
    if (saved.hasPreset)
        effect_->setCurrentPreset({saved.presetNumber, saved.presetName});

    // Both kinds of change go out in a single restartComponent call, after the effect and the
    // Parameters are up to date, so a host that reads values from inside it gets the new state.
    int32 flags = kParamValuesChanged;
    const int32_t latency = effect_->latencySamples();
    if (reportedLatency_.exchange(latency) != latency)
        flags |= kLatencyChanged;
    if (componentHandler)
        componentHandler->restartComponent(flags);
    return kResultOk;
}

tresult PLUGIN_API ZRVST3Effect::setComponentState(IBStream*)
{
    return kResultOk;  // the single object already holds the state
}

}  // namespace corvane::vst3
