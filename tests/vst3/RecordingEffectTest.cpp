// The component around an effect that records what reaches it: the exact sub-blocks, the
// order of changes between them, MIDI notes as bytes, the host's raw timing and the prepare
// arguments. The compressor ignores MIDI and timing, so only a recording effect shows them.
#include "vst3/ZRVST3Effect.h"

#include "tests/support/StubEffect.h"
#include "tools/vst3host/Host.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

namespace corvane::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// One record type serves all kinds of call. Equality is defaulted and compares all fields, so a
// recorder and the matching builder below must fill the same ones and leave the rest at their
// defaults. A field filled on one side only makes equal calls compare unequal.
struct Call {
    enum Kind { prepare, process, set, bypass, midi, timing } kind;
    int frames = 0;         // process; maxBlock for prepare
    int offset = 0;         // process: position of the input pointer in the host buffer
    uint32_t id = 0;        // set
    float value = 0;        // set; bypass 0/1
    uint8_t bytes[3] = {};  // midi
    bool valid = false;     // timing
    // The position and tempo belong to timing, the rate to prepare.
    double q = 0, tempo = 0, rate = 0;
    // Filled by both prepare and process.
    int channels = 0;
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints the records through it when a
// comparison fails.
void PrintTo(const Call& c, std::ostream* os)
{
    // Indexed by the enum value, so the order here must stay that of Kind.
    const char* names[] = {"prepare", "process", "set", "bypass", "midi", "timing"};
    *os << names[c.kind] << "(frames " << c.frames << ", offset " << c.offset << ", id " << c.id
        << ", value " << c.value << ", bytes " << int(c.bytes[0]) << " " << int(c.bytes[1]) << " "
        << int(c.bytes[2]) << ")";
}

class RecordingEffect final : public testsupport::StubEffect {
public:
    // Two parameters are enough: id 0 for plain value changes and id 2, whose range up to 100
    // shows that the component converts normalized values to plain ones.
    RecordingEffect()
    {
        // Up to 256 calls are recorded without the vector growing inside process(), and clear()
        // keeps that capacity.
        calls.reserve(256);
        desktop::ParamSpec gain;
        gain.id = 0;
        gain.name = "Gain";
        addParam(gain);
        desktop::ParamSpec delay;
        delay.id = 2;
        delay.name = "Delay";
        delay.maxValue = 100;
        addParam(delay);
    }
    std::vector<Call> calls;
    // Start of the left host buffer, set by Fixture::process before each block. The offset in a
    // process record is measured from here, so it only means something while the component passes
    // pointers into that buffer.
    const float* base = nullptr;
    bool receives = false;

    void prepare(double rate, int channels, int maxBlock) override
    {
        Call c{Call::prepare};
        c.rate = rate, c.channels = channels, c.frames = maxBlock;
        calls.push_back(c);
    }
    void setBypass(bool on) override
    {
        Call c{Call::bypass};
        c.value = on;
        calls.push_back(c);
        bypassed = on;
    }
    bool bypass() const override { return bypassed; }
    // The Delay value doubles as the latency in samples, which is why affectsLatency below answers
    // true for id 2 alone.
    int latencySamples() const override { return static_cast<int>(value(2)); }
    // Writes no audio: only the input position, the channel count and the length matter to these
    // tests.
    void process(const float* const* in, float* const*, int channels, int frames) override
    {
        Call c{Call::process};
        c.frames = frames, c.channels = channels;
        c.offset = static_cast<int>(in[0] - base);
        calls.push_back(c);
    }
    // The last argument is left out of the record.
    void hostTiming(bool valid, double q, double tempo, bool) override
    {
        Call c{Call::timing};
        c.valid = valid, c.q = q, c.tempo = tempo;
        calls.push_back(c);
    }
    void setReceivesMIDI(bool on) override { receives = on; }
    bool wantsMIDI() const override { return true; }
    void midi(uint8_t status, uint8_t data1, uint8_t data2, double) override
    {
        Call c{Call::midi};
        c.bytes[0] = status, c.bytes[1] = data1, c.bytes[2] = data2;
        calls.push_back(c);
    }
    void dspSet(uint32_t id, float plain) override
    {
        Call c{Call::set};
        c.id = id, c.value = plain;
        calls.push_back(c);
    }
    bool affectsLatency(uint32_t id) const override { return id == 2; }

private:
    bool bypassed = false;
};

// The channel count of 2 matches the stereo arrangement that Fixture uses by default. A mono
// fixture would record 1 and compare unequal.
Call processCall(int offset, int frames)
{
    Call c{Call::process};
    c.offset = offset, c.frames = frames, c.channels = 2;
    return c;
}
Call setCall(uint32_t id, float value)
{
    Call c{Call::set};
    c.id = id, c.value = value;
    return c;
}
Call bypassCall(bool on)
{
    Call c{Call::bypass};
    c.value = on;
    return c;
}
Call midiCall(uint8_t status, uint8_t data1, uint8_t data2)
{
    Call c{Call::midi};
    c.bytes[0] = status, c.bytes[1] = data1, c.bytes[2] = data2;
    return c;
}

// Holds a component that is already active, with the recording emptied. The component owns the
// effect, so the raw effect pointer is good only until the destructor releases the component.
struct Fixture {
    explicit Fixture(int32 maxBlock, SpeakerArrangement arrangement = SpeakerArr::kStereo)
    {
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty.
        auto owned = std::make_unique<RecordingEffect>();
        effect = owned.get();
        component = new ZRVST3Effect(std::move(owned));
        EXPECT_EQ(component->initialize(nullptr), kResultOk);
        // Arrangement and setup come before activation, because prepare gets its channel count,
        // rate and block limit from them.
        component->setBusArrangements(&arrangement, 1, &arrangement, 1);
        ProcessSetup setup{kRealtime, kSample32, maxBlock, 44100.0};
        component->setupProcessing(setup);
        component->setActive(true);
        // Drops the prepare call and whatever else the setup recorded, so tests see only what
        // their own process() calls cause.
        effect->calls.clear();
    }
    // Undoes the constructor in reverse: deactivate, terminate, then give up the reference that
    // came with new.
    ~Fixture()
    {
        component->setActive(false);
        component->terminate();
        component->release();
    }
    // Runs one host block on fresh silent buffers. With zero frames it delivers only changes,
    // events or timing, which lets a test look at a single call without audio around it.
    tresult process(int frames, IParameterChanges* changes, IEventList* events,
                    ProcessContext* context = nullptr)
    {
        // At least one sample is allocated, so the channel pointers and the base stay non-null for
        // an empty block.
        left.assign(static_cast<size_t>(std::max(frames, 1)), 0.0f);
        right = left;
        effect->base = left.data();
        float* channels[2] = {left.data(), right.data()};
        AudioBusBuffers in{}, out{};
        in.numChannels = out.numChannels = 2;
        // Input and output share the same channel pointers, so the block is processed in place.
        in.channelBuffers32 = out.channelBuffers32 = channels;
        ProcessData data;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes;
        data.inputEvents = events;
        data.processContext = context;
        return component->process(data);
    }
    RecordingEffect* effect;
    ZRVST3Effect* component;
    std::vector<float> left, right;
};

// The block is 200 frames with a limit of 64. Offsets 40, 100 and 130 cut it into 40, 60, 30 and
// 70 frames, and the limit cuts the last piece into 64 and 6. Calls at one offset come between the
// audio before it and the audio after it.
TEST(Vst3SubBlocks, SplitAtEveryEventOffsetAndTheBlockLimit)
{
    Fixture f(64);
    vst3host::ParameterChanges changes;
    changes.add(0, 0, 0.25);
    changes.add(0, 100, 0.75);
    // Id 1000 reaches the effect as setBypass, not as dspSet, and follows the gain change at the
    // same offset.
    changes.add(1000, 100, 1.0);
    // Half of the Delay range of 0 to 100, so the effect receives 50.
    changes.add(2, 130, 0.5);
    changes.add(777, 40, 0.5);  // unknown to the effect: ignored, but it still splits
    vst3host::EventList events;
    // Channel 16 wraps to 0, pitch 200 keeps its low seven bits (200 - 128 = 72), and the tiny
    // velocity is raised to 1, giving 0x90, 72, 1.
    events.noteOn(130, 16, 200, 0.001f);  // after the change at the same offset
    events.noteOff(250, 3, 61);           // past the block: after its audio
    Event data{};
    data.type = Event::kDataEvent;
    data.sampleOffset = 10;
    events.add(data);  // not a note: no event, no split

    ASSERT_EQ(f.process(200, &changes, &events), kResultOk);
    const std::vector<Call> expected = {
        setCall(0, 0.25f),      processCall(0, 40),   processCall(40, 60),
        setCall(0, 0.75f),      bypassCall(true),
        processCall(100, 30),   setCall(2, 50.0f),    midiCall(0x90, 72, 1),
        processCall(130, 64),   processCall(194, 6),  midiCall(0x83, 61, 0),
    };
    EXPECT_EQ(f.effect->calls, expected);
}

// The channel keeps its low four bits and the pitch its low seven, so 133 becomes 5. Velocity is
// scaled by 127 and rounded: 0.5 gives 63.5, hence 64. A note-on stays within 1 to 127, even for
// NaN, because in MIDI a note-on with velocity 0 means note-off. A note-off sends 0 whatever its
// velocity.
TEST(Vst3SubBlocks, NoteBytesFollowTheMidiRules)
{
    struct Row {
        bool on;
        int16 channel, pitch;
        float velocity;
        uint8_t status, data1, data2;
    };
    const Row rows[] = {
        {true, 0, 60, 1.0f, 0x90, 60, 127},  {true, 0, 60, 0.5f, 0x90, 60, 64},
        {true, 0, 60, 0.001f, 0x90, 60, 1},  {true, 0, 60, 0.0f, 0x90, 60, 1},
        {true, 16, 60, 0.5f, 0x90, 60, 64},  {true, 9, 128 + 5, 2.0f, 0x99, 5, 127},
        {false, 15, 61, 0.7f, 0x8F, 61, 0},
        {true, 1, 62, std::numeric_limits<float>::quiet_NaN(), 0x91, 62, 1},
    };
    for (const Row& row : rows) {
        Fixture f(64);
        vst3host::EventList events;
        if (row.on)
            events.noteOn(0, row.channel, row.pitch, row.velocity);
        else
            events.noteOff(0, row.channel, row.pitch, row.velocity);
        ASSERT_EQ(f.process(0, nullptr, &events), kResultOk);
        // Exactly one call: an empty block runs no process(), and a null context gives no
        // hostTiming().
        ASSERT_EQ(f.effect->calls.size(), 1u);
        EXPECT_EQ(f.effect->calls[0], midiCall(row.status, row.data1, row.data2))
            << "channel " << row.channel << " velocity " << row.velocity;
    }
}

TEST(Vst3SubBlocks, HostTimingGetsTheRawValues)
{
    Fixture f(64);
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    context.tempo = 1000.0;  // refused for the beat slot, passed on here
    context.projectTimeMusic = 3.25;
    ASSERT_EQ(f.process(0, nullptr, nullptr, &context), kResultOk);
    ASSERT_EQ(f.effect->calls.size(), 1u);
    const Call& c = f.effect->calls[0];
    EXPECT_EQ(c.kind, Call::timing);
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.q, 3.25);
    EXPECT_EQ(c.tempo, 1000.0);
}

// Built by hand and not with Fixture, which would clear the prepare record this test is after. A
// host maximum of 0 must reach the effect as 1.
TEST(Vst3SubBlocks, ActivationPreparesForTheBusesAndTheHostsMaximum)
{
    struct Row {
        SpeakerArrangement arrangement;
        int32 maxBlock;
        int channels, limit;
    };
    const Row rows[] = {{SpeakerArr::kStereo, 512, 2, 512}, {SpeakerArr::kMono, 333, 1, 333},
                        {SpeakerArr::kStereo, 0, 2, 1}};
    for (const Row& row : rows) {
        auto owned = std::make_unique<RecordingEffect>();
        RecordingEffect* effect = owned.get();
        auto* component = new ZRVST3Effect(std::move(owned));
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        // Set by initialize() already, before any activation.
        EXPECT_TRUE(effect->receives);
        BusInfo bus{};
        ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, bus), kResultTrue);
        EXPECT_EQ(bus.channelCount, 16);
        EXPECT_EQ(vst3host::toUtf8(bus.name), "MIDI In");
        SpeakerArrangement arrangement = row.arrangement;
        component->setBusArrangements(&arrangement, 1, &arrangement, 1);
        ProcessSetup setup{kRealtime, kSample32, row.maxBlock, 96000.0};
        ASSERT_EQ(component->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_FALSE(effect->calls.empty());
        // Prepare must be the last call of the activation. The reference points into the vector,
        // so it is read before setActive(false) runs.
        const Call& prepare = effect->calls.back();
        EXPECT_EQ(prepare.kind, Call::prepare);
        EXPECT_EQ(prepare.rate, 96000.0);
        EXPECT_EQ(prepare.channels, row.channels);
        EXPECT_EQ(prepare.frames, row.limit);
        component->setActive(false);
        component->terminate();
        component->release();
    }
}

}  // namespace
}  // namespace corvane::vst3
