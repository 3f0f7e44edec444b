// A tiny single-component VST 3 plug-in for testing the host library and the renderer without
// the real module: "Gain" (id 0, -24..+24 dB, applied sample-accurately), "Delay" (id 1,
// 0..16 samples, reported as latency and announced by a 250 ms run-loop timer) and "Bypass"
// (id 1000, which keeps the delay so the output stays aligned).
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr ParamID kGainId = 0;
constexpr ParamID kDelayId = 1;
constexpr ParamID kBypassId = 1000;
// Sets the step count, the scale between normalized and plain delay, and the ring size of
// kMaxDelay + 1. State holds the normalized value, so changing this gives saved states another
// delay: 0.25 means 4 samples only while the maximum is 16.
constexpr int kMaxDelay = 16;
const TUID kFakeUID = INLINE_UID(0x0C0A7A4E, 0x11112222, 0x33334444, 0x55556666);

bool same(const TUID a, const TUID b) { return FUnknownPrivate::iidEqual(a, b); }

// Widens char by char, so the text has to be plain ASCII. Stopping at 127 characters leaves the
// last slot of the 128 for the terminator.
void copy(const char* text, String128 out)
{
    size_t i = 0;
    for (; text[i] && i < 127; ++i)
        out[i] = static_cast<TChar>(text[i]);
    out[i] = 0;
}

// A null pointer gives an empty string. Anything outside ASCII becomes '?', one for each UTF-16
// unit, so a number in front of such a character can still be parsed.
std::string narrow(const TChar* text)
{
    std::string out;
    for (size_t i = 0; text && text[i]; ++i)
        out += static_cast<char>(text[i] < 128 ? text[i] : '?');
    return out;
}

// Component, processor and controller are one object, so process(), setState() and
// setParamNormalized() write the same three normalized values and nothing has to be synchronised
// between halves. A delay change made by process() or setParamNormalized() only sets
// latencyDirty_; the run-loop timer picks that up in onTimer() and tells the host.
class FakeGain final : public IComponent, public IAudioProcessor, public IEditController,
                       public Linux::ITimerHandler {
public:
    // --- FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        // Several bases derive from FUnknown, so the shared ids are answered through IComponent,
        // which gives one stable identity pointer. Every branch needs its own cast, because the
        // base subobjects lie at different addresses and obj is an untyped pointer.
        if (same(iid, FUnknown_iid) || same(iid, IPluginBase_iid) || same(iid, IComponent_iid))
            *obj = static_cast<IComponent*>(this);
        else if (same(iid, IAudioProcessor_iid))
            *obj = static_cast<IAudioProcessor*>(this);
        else if (same(iid, IEditController_iid))
            *obj = static_cast<IEditController*>(this);
        else if (same(iid, Linux::ITimerHandler_iid))
            *obj = static_cast<Linux::ITimerHandler*>(this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override
    {
        // The count is kept in a local because members may not be read once the object has deleted
        // itself.
        const uint32 n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    // --- IPluginBase
    tresult PLUGIN_API initialize(FUnknown* context) override
    {
        if (context) {
            void* obj = nullptr;
            // A successful query hands over a reference, which is kept until terminate(). A
            // context that offers no run loop is still accepted: runLoop_ stays null and no timer
            // is registered.
            if (context->queryInterface(Linux::IRunLoop_iid, &obj) == kResultOk && obj) {
                runLoop_ = static_cast<Linux::IRunLoop*>(obj);
                runLoop_->registerTimer(this, 250);
            }
        }
        return kResultOk;
    }
    tresult PLUGIN_API terminate() override
    {
        // The timer is unregistered while the run loop reference is still held, and only then is
        // the reference given back. Clearing the pointer turns a second terminate() into a no-op.
        if (runLoop_) {
            runLoop_->unregisterTimer(this);
            runLoop_->release();
            runLoop_ = nullptr;
        }
        return kResultOk;
    }

    // --- IComponent
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(IoMode) override { return kResultOk; }
    // One audio bus in each direction and no event buses; getBusInfo() accepts exactly this set,
    // index 0 of kAudio.
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus.mediaType = kAudio;
        bus.direction = dir;
        // Follows the last arrangement accepted by setBusArrangements(), stereo until then.
        bus.channelCount = channels_;
        copy(dir == kInput ? "Input" : "Output", bus.name);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive(TBool state) override
    {
        // Clears what an earlier run left in the ring, so it can't sound after reactivation.
        // writePos_ may stay where it is, since every position is equivalent in a ring of zeros.
        if (state)
            delayLine_ = {};
        return kResultOk;
    }
    tresult PLUGIN_API setState(IBStream* stream) override
    {
        // The state is three raw doubles in the order gain, delay, bypass, 24 bytes in the
        // machine's own byte order. They are read into a local first, so a short stream is refused
        // without changing a parameter.
        double v[3] = {};
        int32 got = 0;
        if (!stream || stream->read(v, sizeof v, &got) != kResultOk || got != sizeof v)
            return kResultFalse;
        gain_ = v[0];
        delay_ = v[1];
        bypass_ = v[2];
        return kResultOk;
    }
    tresult PLUGIN_API getState(IBStream* stream) override
    {
        // Order and size must match what setState() reads.
        double v[3] = {gain_, delay_, bypass_};
        int32 put = 0;
        if (!stream || stream->write(v, sizeof v, &put) != kResultOk || put != sizeof v)
            return kResultFalse;
        return kResultOk;
    }

    // --- IAudioProcessor
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* in, int32 numIns, SpeakerArrangement* out,
                                          int32 numOuts) override
    {
        // The bus counts are tested first, so in[0] and out[0] are read only when there is exactly
        // one of each. Mono to mono and stereo to stereo pass; mono to stereo is refused and
        // channels_ keeps its value.
        if (numIns != 1 || numOuts != 1 || in[0] != out[0] ||
            (in[0] != SpeakerArr::kMono && in[0] != SpeakerArr::kStereo))
            return kResultFalse;
        channels_ = in[0] == SpeakerArr::kMono ? 1 : 2;
        return kResultTrue;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arr) override
    {
        if (index != 0)
            return kInvalidArgument;
        arr = channels_ == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    // Computed from the current delay, so a new value shows here at once, before the timer has
    // announced it.
    uint32 PLUGIN_API getLatencySamples() override { return delaySamples(); }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override
    {
        return setup.symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

    tresult PLUGIN_API process(ProcessData& data) override
    {
        // Gain points are applied at their offsets; other parameters at the block start.
        IParamValueQueue* gainQueue = nullptr;
        if (IParameterChanges* changes = data.inputParameterChanges) {
            for (int32 i = 0; i < changes->getParameterCount(); ++i) {
                IParamValueQueue* q = changes->getParameterData(i);
                // Skipping empty queues also keeps the index of the last point, count - 1, from
                // becoming negative below.
                if (!q || q->getPointCount() == 0)
                    continue;
                int32 offset = 0;
                ParamValue value = 0;
                q->getPoint(q->getPointCount() - 1, offset, value);
                // Gain is only remembered here, because its points are applied one by one in the
                // sample loop.
                if (q->getParameterId() == kGainId)
                    gainQueue = q;
                else if (q->getParameterId() == kDelayId) {
                    delay_ = value;
                    // Only marks the change; the host is called from onTimer(), not from within
                    // process().
                    latencyDirty_ = true;
                } else if (q->getParameterId() == kBypassId)
                    bypass_ = value;
            }
        }
        if (data.numSamples <= 0 || data.numInputs < 1 || data.numOutputs < 1 ||
            !data.inputs[0].channelBuffers32 || !data.outputs[0].channelBuffers32) {
            // With no samples to walk through, gain jumps to its last point, so a parameter-only
            // block still takes effect in the next audio block.
            if (gainQueue) {
                int32 offset = 0;
                gainQueue->getPoint(gainQueue->getPointCount() - 1, offset, gain_);
            }
            return kResultOk;
        }
        const int32 channels = std::min(data.inputs[0].numChannels, data.outputs[0].numChannels);
        // Read once, so the delay is constant for the whole block.
        const int delay = delaySamples();
        int32 point = 0;
        for (int32 s = 0; s < data.numSamples; ++s) {
            // Takes every point whose offset has been reached, so the last of several at one
            // offset wins. With points at 100 and 200, samples 0 to 99 keep the old gain, 100 to
            // 199 use the first and 200 onwards the second. A point listed after one with a larger
            // offset waits for that one.
            while (gainQueue && point < gainQueue->getPointCount()) {
                int32 offset = 0;
                ParamValue value = 0;
                gainQueue->getPoint(point, offset, value);
                if (offset > s)
                    break;
                gain_ = value;
                ++point;
            }
            // Bypass replaces only the factor. gain_ has already moved on above, so leaving bypass
            // resumes at the current gain.
            const float g = bypass_ >= 0.5 ? 1.0f : static_cast<float>(std::pow(10.0, gainDb() / 20.0));
            // delayLine_ has two lines, hence the cap at two channels.
            for (int32 c = 0; c < channels && c < 2; ++c) {
                auto& line = delayLine_[static_cast<size_t>(c)];
                // Writing before reading lets a delay of 0 return the current sample.
                line[static_cast<size_t>(writePos_)] = data.inputs[0].channelBuffers32[c][s];
                // Adding the ring size of 17 keeps the dividend from going negative. At writePos_
                // 2 a delay of 4 reads slot 15; a delay of 16 reads slot 3, the oldest one.
                const int read = (writePos_ - delay + kMaxDelay + 1) % (kMaxDelay + 1);
                data.outputs[0].channelBuffers32[c][s] = line[static_cast<size_t>(read)] * g;
            }
            // Advances once per sample, after all channels, because both lines share the position.
            writePos_ = (writePos_ + 1) % (kMaxDelay + 1);
        }
        data.outputs[0].silenceFlags = 0;
        return kResultOk;
    }

    // --- IEditController
    tresult PLUGIN_API setComponentState(IBStream*) override { return kResultOk; }
    int32 PLUGIN_API getParameterCount() override { return 3; }
    tresult PLUGIN_API getParameterInfo(int32 index, ParameterInfo& info) override
    {
        // Defaults are normalized and match the initial values of the members: 0.5 is 0 dB. A step
        // count of 0 means continuous, and 16 steps give the 17 delays from 0 to 16.
        static const struct { ParamID id; const char* title; const char* units; int32 steps; double def; int32 flags; } rows[] = {
            {kGainId, "Gain", "dB", 0, 0.5, ParameterInfo::kCanAutomate},
            {kDelayId, "Delay", "samples", kMaxDelay, 0.0, ParameterInfo::kCanAutomate},
            {kBypassId, "Bypass", "", 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
        };
        if (index < 0 || index >= 3)
            return kInvalidArgument;
        const auto& r = rows[index];
        info = {};
        info.id = r.id;
        copy(r.title, info.title);
        copy(r.title, info.shortTitle);
        copy(r.units, info.units);
        info.stepCount = r.steps;
        info.defaultNormalizedValue = r.def;
        info.flags = r.flags;
        return kResultOk;
    }
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue value, String128 string) override
    {
        char text[64];
        // Numbers go through the plain value with one decimal: gain 0.75 gives "12.0" and delay
        // 0.25 gives "4.0".
        if (id == kBypassId)
            std::snprintf(text, sizeof text, "%s", value >= 0.5 ? "On" : "Off");
        else
            std::snprintf(text, sizeof text, "%.1f", normalizedParamToPlain(id, value));
        copy(text, string);
        return kResultOk;
    }
    tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string, ParamValue& value) override
    {
        const std::string text = narrow(string);
        // Matched exactly, including case, and before the number, whichever parameter is asked
        // for.
        if (text == "On" || text == "Off") {
            value = text == "On" ? 1.0 : 0.0;
            return kResultOk;
        }
        char* end = nullptr;
        const double plain = std::strtod(text.c_str(), &end);
        // Only text without a leading number fails. What follows the number is ignored, so "-12
        // dB" parses as -12 and gives 0.25 for gain.
        if (end == text.c_str())
            return kResultFalse;
        value = plainParamToNormalized(id, plain);
        return kResultOk;
    }
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue v) override
    {
        // Delay is rounded to whole samples as in delaySamples(): 0.3 gives 4.8 and so 5.
        return id == kGainId ? -24.0 + 48.0 * v : id == kDelayId ? std::round(v * kMaxDelay) : v;
    }
    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue p) override
    {
        const double n = id == kGainId ? (p + 24.0) / 48.0 : id == kDelayId ? p / kMaxDelay : p;
        // Out-of-range text ends at the nearest limit: +30 dB gives 54 / 48 = 1.125 and becomes 1.
        return std::clamp(n, 0.0, 1.0);
    }
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override
    {
        return id == kGainId ? gain_ : id == kDelayId ? delay_ : id == kBypassId ? bypass_ : 0.0;
    }
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override
    {
        if (id == kGainId)
            gain_ = value;
        else if (id == kDelayId) {
            delay_ = value;
            latencyDirty_ = true;
        } else if (id == kBypassId)
            bypass_ = value;
        else
            return kInvalidArgument;
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override
    {
        handler_ = handler;
        return kResultOk;
    }
    IPlugView* PLUGIN_API createView(FIDString) override { return nullptr; }

    // --- ITimerHandler
    void PLUGIN_API onTimer() override
    {
        // Exchange reads and clears in one step, so several changes between two ticks give one
        // announcement, and a change that arrives during the call is kept for the next tick.
        if (latencyDirty_.exchange(false) && handler_)
            handler_->restartComponent(kLatencyChanged);
    }

private:
    double gainDb() const { return -24.0 + 48.0 * gain_; }
    int delaySamples() const { return static_cast<int>(std::lround(delay_ * kMaxDelay)); }

    // Starts at 1 for the creator; createInstance() drops that reference.
    std::atomic<uint32> refs_{1};
    Linux::IRunLoop* runLoop_ = nullptr;
    IComponentHandler* handler_ = nullptr;
    int32 channels_ = 2;
    double gain_ = 0.5;
    double delay_ = 0.0;
    double bypass_ = 0.0;
    std::atomic<bool> latencyDirty_{false};
    // One slot more than the longest delay, because the current sample is stored before the
    // delayed one is read.
    std::array<std::array<float, kMaxDelay + 1>, 2> delayLine_{};
    int writePos_ = 0;
};

// Lives as a static object, so its release() only counts and does not delete.
class Factory final : public IPluginFactory {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (!same(iid, FUnknown_iid) && !same(iid, IPluginFactory_iid))
            return kNoInterface;
        addRef();
        *obj = this;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override { return --refs_; }
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo("Corvane Test", "", "", PFactoryInfo::kNoFlags);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo(kFakeUID, PClassInfo::kManyInstances, kVstAudioEffectClass, "Fake Gain");
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        if (!same(cid, kFakeUID))
            return kNoInterface;
        // The new object starts with one reference and a successful query adds the caller's.
        // Releasing the first leaves the caller as sole owner; after a failed query it deletes the
        // object, and obj stays null.
        auto* plugin = new FakeGain;
        const tresult r = plugin->queryInterface(iid, obj);
        plugin->release();
        return r;
    }

    std::atomic<uint32> refs_{0};
};

Factory gFactory;
std::atomic<int> gEntries{0};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // The caller gets a reference of its own and is expected to release it.
    gFactory.addRef();
    return &gFactory;
}
__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    ++gEntries;
    return true;
}
__attribute__((visibility("default"))) bool ModuleExit()
{
    // Returns false once there have been more exits than entries, as the count is then below 0.
    return --gEntries >= 0;
}
}
