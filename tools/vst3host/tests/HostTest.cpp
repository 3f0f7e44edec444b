// The host library's own pieces: memory stream, parameter queues, the hand-pumped run loop,
// text conversion, and module loading and process driving against a tiny fake plug-in.
//
// [SECTION] memory stream
// [SECTION] parameter queues
// [SECTION] run loop
// [SECTION] text
// [SECTION] module and instance
#include "tools/vst3host/Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace corvane::vst3host {
namespace {

using Bytes = std::vector<uint8_t>;

// [SECTION] memory stream

enum class Op { read, write, seekSet, seekCur, seekEnd, tell };

// One call on the stream and what it must report. Refused steps expect a count of 0, so read and
// write have to set their count even when they return an error.
struct StreamStep {
    Op op;
    int64_t arg;               // byte count for read/write (writes write 0xAB..), position for seeks
    sb::tresult result;
    int64_t count;             // bytes read/written, or the position seek/tell report
};

// A script run on a fresh stream over the initial bytes, starting at position 0. The final bytes
// and position are checked as well, which is how a refused step is shown to have changed nothing.
struct StreamCase {
    const char* name;
    Bytes initial;
    std::vector<StreamStep> steps;
    Bytes finalBytes;
    int64_t finalPosition;
};

TEST(MemoryStream, ScriptedEdgeCases)
{
    const Bytes four{1, 2, 3, 4};
    // The size-limit case seeks to one byte below the limit and writes two. Nothing may be stored,
    // not even the byte that would fit, so the contents stay at four bytes and no huge buffer is
    // needed.
    const std::vector<StreamCase> cases = {
        {"read past the end returns what is there", four,
         {{Op::seekSet, 2, sb::kResultOk, 2}, {Op::read, 10, sb::kResultOk, 2},
          {Op::read, 1, sb::kResultOk, 0}},
         four, 4},
        {"seek before 0 is refused and keeps the position", four,
         {{Op::seekSet, 3, sb::kResultOk, 3}, {Op::seekSet, -1, sb::kResultFalse, 0},
          {Op::seekCur, -4, sb::kResultFalse, 0}, {Op::seekEnd, -5, sb::kResultFalse, 0},
          {Op::tell, 0, sb::kResultOk, 3}},
         four, 3},
        {"seek relative to the end and current position", four,
         {{Op::seekEnd, -1, sb::kResultOk, 3}, {Op::seekCur, -2, sb::kResultOk, 1},
          {Op::read, 2, sb::kResultOk, 2}},
         four, 3},
        {"write past the end fills the gap with zeros", {1},
         {{Op::seekSet, 3, sb::kResultOk, 3}, {Op::write, 2, sb::kResultOk, 2}},
         {1, 0, 0, 0xAB, 0xAC}, 5},
        {"reading after a seek past the end gives nothing", four,
         {{Op::seekEnd, 10, sb::kResultOk, 14}, {Op::read, 4, sb::kResultOk, 0}},
         four, 14},
        {"overwriting in the middle does not grow", four,
         {{Op::seekSet, 1, sb::kResultOk, 1}, {Op::write, 2, sb::kResultOk, 2}},
         {1, 0xAB, 0xAC, 4}, 3},
        {"negative counts are invalid", four,
         {{Op::read, -1, sb::kInvalidArgument, 0}, {Op::write, -1, sb::kInvalidArgument, 0}},
         four, 0},
        {"a write that would pass the size limit is refused whole", four,
         {{Op::seekSet, MemoryStream::kMaxSize - 1, sb::kResultOk, MemoryStream::kMaxSize - 1},
          {Op::write, 2, sb::kOutOfMemory, 0}},
         four, MemoryStream::kMaxSize - 1},
        {"a seek that overflows is refused", four,
         {{Op::seekSet, 2, sb::kResultOk, 2},
          {Op::seekCur, std::numeric_limits<int64_t>::max(), sb::kResultFalse, 0}},
         four, 2},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s(c.initial);
        // Runs on through all writes of one case, so the bytes show which write they came from.
        uint8_t next = 0xAB;
        for (const StreamStep& step : c.steps) {
            // Sized for counts from 1 to 63. Everything else gets a single byte, which keeps the
            // huge seek arguments from allocating and gives negative counts a valid pointer. A
            // read or write step of 64 or more would need this bound raised, because the full
            // count is passed to the stream.
            std::vector<uint8_t> buffer(step.arg > 0 && step.arg < 64 ? size_t(step.arg) : 1);
            // No step expects -7, so an output that the stream forgot to set fails the comparison.
            sb::int32 n = -7;
            sb::int64 pos = -7;
            // Also a value no step expects, so a step that made no call would fail.
            sb::tresult r = sb::kInternalError;
            int64_t got = 0;
            switch (step.op) {
            case Op::read:
                r = s.read(buffer.data(), sb::int32(step.arg), &n);
                got = n;
                break;
            case Op::write:
                for (auto& b : buffer)
                    b = next++;
                r = s.write(buffer.data(), sb::int32(step.arg), &n);
                got = n;
                break;
            case Op::seekSet:
            case Op::seekCur:
            case Op::seekEnd: {
                const sb::int32 mode = step.op == Op::seekSet   ? sb::IBStream::kIBSeekSet
                                       : step.op == Op::seekCur ? sb::IBStream::kIBSeekCur
                                                                : sb::IBStream::kIBSeekEnd;
                // Refused seeks expect 0 in the table, which this start value supplies when the
                // stream leaves its output alone.
                pos = 0;
                r = s.seek(step.arg, mode, &pos);
                got = pos;
                break;
            }
            case Op::tell:
                r = s.tell(&pos);
                got = pos;
                break;
            }
            EXPECT_EQ(r, step.result);
            EXPECT_EQ(got, step.count);
        }
        EXPECT_EQ(s.bytes(), c.finalBytes);
        EXPECT_EQ(s.position(), c.finalPosition);
    }
}

TEST(MemoryStream, ReadsReturnTheBytesInOrder)
{
    MemoryStream s(Bytes{10, 20, 30, 40, 50});
    // Five bytes in chunks of two arrive as 2, 2 and 1, and a fourth read returns 0 and ends the
    // loop. The buffer of 8 could take everything at once, so the four calls counted below come
    // from the chunk size.
    s.setReadChunk(2);  // a short-reading stream: callers must loop
    Bytes out;
    uint8_t buf[8];
    sb::int32 n = 0;
    while (s.read(buf, sizeof buf, &n) == sb::kResultOk && n > 0)
        out.insert(out.end(), buf, buf + n);
    EXPECT_EQ(out, (Bytes{10, 20, 30, 40, 50}));
    EXPECT_EQ(s.readCalls(), 4);

    // Back at the start there are bytes to read again, so the failure below comes from
    // setFailReads() and not from the end of the stream.
    s.rewind();
    s.setFailReads(true);
    EXPECT_EQ(s.read(buf, 1, &n), sb::kResultFalse);
    EXPECT_EQ(n, 0);
    // 7 is none of the three seek modes. The result pointer may be null.
    EXPECT_EQ(s.seek(0, 7, nullptr), sb::kInvalidArgument);
}

// [SECTION] parameter queues

std::vector<std::pair<sb::int32, double>> points(vst::IParamValueQueue& q)
{
    // Copies the points out in stored order, without sorting, so that callers can compare order as
    // well as values.
    std::vector<std::pair<sb::int32, double>> out;
    for (sb::int32 i = 0; i < q.getPointCount(); ++i) {
        sb::int32 offset = 0;
        vst::ParamValue value = 0;
        EXPECT_EQ(q.getPoint(i, offset, value), sb::kResultOk);
        out.emplace_back(offset, value);
    }
    return out;
}

TEST(ParamValueQueue, PluginSidePointsStaySortedAndReplaceEqualOffsets)
{
    // Room for three points, which the offsets 50, 10 and 30 fill.
    ParamValueQueue q(3);
    q.reset(7);
    sb::int32 index = -1;
    EXPECT_EQ(q.addPoint(50, 0.5, index), sb::kResultOk);
    EXPECT_EQ(index, 0);
    // An earlier offset goes in front, so index reports the sorted place and not the order of
    // adding: 10 lands at 0, and 30 then lands at 1 between 10 and 50.
    EXPECT_EQ(q.addPoint(10, 0.1, index), sb::kResultOk);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(q.addPoint(30, 0.3, index), sb::kResultOk);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(q.addPoint(30, 0.35, index), sb::kResultOk);  // replaces, even when full
    EXPECT_EQ(index, 1);
    // A new offset needs a free place, unlike the replacement just before, so it is refused and
    // the three points stay as they were.
    EXPECT_EQ(q.addPoint(60, 0.6, index), sb::kResultFalse);
    EXPECT_EQ(points(q), (std::vector<std::pair<sb::int32, double>>{{10, 0.1}, {30, 0.35}, {50, 0.5}}));
    sb::int32 offset = 0;
    vst::ParamValue value = 0;
    EXPECT_EQ(q.getPoint(3, offset, value), sb::kInvalidArgument);
    EXPECT_EQ(q.getPoint(-1, offset, value), sb::kInvalidArgument);
}

TEST(ParameterChanges, HostSideKeepsQueueAndPointOrderAsGiven)
{
    // Two queues of up to four points each. Queues appear in the order in which their ids were
    // first added, so id 5 comes before id 3.
    ParameterChanges changes(2, 4);
    ASSERT_TRUE(changes.add(5, 100, 0.2));
    ASSERT_TRUE(changes.add(3, 0, 0.9));
    ASSERT_TRUE(changes.add(5, 100, 0.4));  // same offset again: kept, after the first
    ASSERT_TRUE(changes.add(5, 20, 0.6));   // out of order: kept as given
    EXPECT_FALSE(changes.add(9, 0, 1.0));   // no third queue
    ASSERT_EQ(changes.getParameterCount(), 2);
    EXPECT_EQ(changes.getParameterData(0)->getParameterId(), 5u);
    EXPECT_EQ(changes.getParameterData(1)->getParameterId(), 3u);
    EXPECT_EQ(points(*changes.getParameterData(0)),
              (std::vector<std::pair<sb::int32, double>>{{100, 0.2}, {100, 0.4}, {20, 0.6}}));
    EXPECT_EQ(changes.getParameterData(2), nullptr);
    // The last value is the one added last, at offset 20, and not the one with the largest offset.
    EXPECT_EQ(changes.lastValue(5), 0.6);
    EXPECT_FALSE(changes.lastValue(4).has_value());

    sb::int32 index = -1;
    // Asking for an id that already has a queue returns that queue, even though no further one
    // could be made.
    EXPECT_EQ(changes.addParameterData(3, index), changes.getParameterData(1));
    EXPECT_EQ(index, 1);

    changes.clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    // Id 9 was refused while both queues were taken. The single point counted below shows that the
    // three earlier points of this queue are gone.
    ASSERT_TRUE(changes.add(9, 1, 0.5));  // a cleared queue comes back empty with its new id
    EXPECT_EQ(changes.getParameterData(0)->getParameterId(), 9u);
    EXPECT_EQ(changes.getParameterData(0)->getPointCount(), 1);
}

// [SECTION] run loop

struct Timer final : sb::Linux::ITimerHandler {
    // Logs each firing with the loop's own time. It lives on the test's stack and its reference
    // counting is a stub, so the loop and the log it refers to must outlive it, and the loop must
    // not fire it after the test has ended.
    Timer(RunLoop& loop, std::vector<std::pair<char, uint64_t>>& log, char name)
        : loop(loop), log(log), name(name) {}
    void PLUGIN_API onTimer() override
    {
        // Logged before onFire runs, so the entry stands whatever the callback does to the
        // registrations.
        log.emplace_back(name, loop.nowMs());
        if (onFire)
            onFire();
    }
    sb::tresult PLUGIN_API queryInterface(const sb::TUID, void**) override { return sb::kNoInterface; }
    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }
    RunLoop& loop;
    std::vector<std::pair<char, uint64_t>>& log;
    char name;
    std::function<void()> onFire;
};

using Log = std::vector<std::pair<char, uint64_t>>;

TEST(RunLoop, TimersFireAtEveryDueTimeInOrder)
{
    RunLoop loop;
    Log log;
    Timer a(loop, log, 'a'), b(loop, log, 'b');
    ASSERT_EQ(loop.registerTimer(&a, 250), sb::kResultOk);
    ASSERT_EQ(loop.registerTimer(&b, 100), sb::kResultOk);
    // The refused call must leave a's first registration alone, which still fires at 250 below.
    EXPECT_EQ(loop.registerTimer(&a, 0), sb::kInvalidArgument);

    EXPECT_EQ(loop.advance(99), 0);
    EXPECT_EQ(loop.advance(1), 1);  // steps add up
    // From 100 to 500 b fires at 200, 300, 400 and 500 and a at 250 and 500, six in all. At 500
    // both are due and a, which was registered first, comes first.
    EXPECT_EQ(loop.advance(400), 6);
    EXPECT_EQ(log, (Log{{'b', 100}, {'b', 200}, {'a', 250}, {'b', 300}, {'b', 400}, {'a', 500}, {'b', 500}}));
    EXPECT_EQ(loop.nowMs(), 500u);
}

TEST(RunLoop, CallbacksMayRegisterAndUnregister)
{
    RunLoop loop;
    Log log;
    Timer a(loop, log, 'a'), b(loop, log, 'b');
    // Removes the timer that is firing and adds another, so the loop has to cope with its list
    // changing during a callback.
    a.onFire = [&] {
        loop.unregisterTimer(&a);
        loop.registerTimer(&b, 50);  // due 50 ms after a's firing, within the same advance
    };
    loop.registerTimer(&a, 100);
    // One call covers all three firings: a at 100, then b at 150 and 200. The new timer counts
    // from the moment of a's firing, not from the end of the advance.
    EXPECT_EQ(loop.advance(200), 3);
    EXPECT_EQ(log, (Log{{'a', 100}, {'b', 150}, {'b', 200}}));
    EXPECT_EQ(loop.timerCount(), 1u);
    EXPECT_EQ(loop.unregisterTimer(&a), sb::kResultFalse);
}

// [SECTION] text

TEST(Text, Utf8AndUtf16RoundTripAndRepair)
{
    struct Row {
        std::string utf8;
        std::u16string utf16;
        std::string back;
    };
    // Each byte that can't be decoded becomes its own U+FFFD, so the two-byte broken forms give
    // two. The way back then yields the replacement's bytes, which is why those rows don't return
    // their input. The literals are split after \xFF because the b would otherwise be read as part
    // of the hex escape.
    const std::vector<Row> rows = {
        {"Dry Gain", u"Dry Gain", "Dry Gain"},
        {"\xE2\x88\x9E dB", u"\u221E dB", "\xE2\x88\x9E dB"},             // ∞
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},          // surrogate pair
        {"a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},                  // invalid byte
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong form
        {"\xE2\x88", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // cut short
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.utf8);
        EXPECT_EQ(toUtf16(r.utf8), r.utf16);
        std::u16string z = r.utf16;
        EXPECT_EQ(toUtf8(reinterpret_cast<const vst::TChar*>(z.c_str())), r.back);
    }
    vst::String128 s{};
    // 200 characters are cut to 127, which leaves the last of the 128 slots for the terminator.
    copyString128(std::string(200, 'x'), s);
    EXPECT_EQ(toUtf8(s), std::string(127, 'x'));
}

// [SECTION] module and instance

constexpr vst::ParamID kGain = 0, kDelay = 1, kBypass = 1000;

// Members are destroyed in reverse order, so the plug-in goes before the module that holds its
// code. Keep module declared first.
struct Fake {
    std::unique_ptr<Module> module;
    std::unique_ptr<Plugin> plugin;
};

// Returns a plug-in already started at 48 kHz. Fatal assertions need a function returning void, so
// failures are only recorded here and the result may be partly empty; that is why callers assert
// f.plugin before using it.
Fake loadFake(int maxBlock = 512)
{
    Fake f;
    std::string error;
    f.module = Module::load(CORVANE_FAKE_BUNDLE, &error);
    EXPECT_TRUE(f.module) << error;
    if (!f.module)
        return f;
    f.plugin = Plugin::create(*f.module, &error);
    EXPECT_TRUE(f.plugin) << error;
    if (f.plugin) {
        EXPECT_TRUE(f.plugin->start(48000.0, maxBlock));
    }
    return f;
}

TEST(Module, LoadsBundlesAndSharedObjectsAndReportsFailures)
{
    const std::string bundle = CORVANE_FAKE_BUNDLE;
    const std::string so = bundle + "/Contents/x86_64-linux/Fake Gain.so";
    EXPECT_EQ(Module::binaryPath(bundle), so);
    EXPECT_EQ(Module::binaryPath(bundle + "/"), so);
    EXPECT_EQ(Module::binaryPath(so), so);

    // The bundle directory and the shared object inside it must load alike and list the same
    // single class.
    for (const std::string& path : {bundle, so}) {
        std::string error;
        auto module = Module::load(path, &error);
        ASSERT_TRUE(module) << error;
        const auto classes = module->classes();
        // Fatal, because the checks below index the first class.
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_EQ(classes[0].category, "Audio Module Class");
        EXPECT_EQ(classes[0].name, "Fake Gain");
    }
    std::string error;
    EXPECT_FALSE(Module::load(bundle + ".missing", &error));
    EXPECT_NE(error.find("no such module"), std::string::npos);
}

TEST(Plugin, ParameterPointsActAtTheirSampleOffsets)
{
    Fake f = loadFake();
    ASSERT_TRUE(f.plugin);
    Plugin& p = *f.plugin;
    std::vector<float> inL(256, 1.0f), inR(256, 1.0f), outL(256), outR(256);
    const float* in[] = {inL.data(), inR.data()};
    float* out[] = {outL.data(), outR.data()};

    // Normalized gain for +6 dB, 30 / 48 = 0.625; the 0.5 used to return is 0 dB.
    const double plus6 = (6.0 + 24.0) / 48.0;
    p.changes().add(kGain, 100, plus6);
    p.changes().add(kGain, 200, 0.5);
    ASSERT_EQ(p.process(in, out, 2, 256), sb::kResultOk);
    const float g6 = std::pow(10.0f, 6.0f / 20.0f);
    // Looks at the sample on each side of both points, plus the first and last of the block, so an
    // offset wrong by one would show.
    for (int s : {0, 99, 100, 199, 200, 255}) {
        SCOPED_TRACE(s);
        const float want = s >= 100 && s < 200 ? g6 : 1.0f;
        EXPECT_NEAR(outL[size_t(s)], want, 1e-5f);
        EXPECT_NEAR(outR[size_t(s)], want, 1e-5f);
    }
    // The pending changes went with that block.
    EXPECT_EQ(p.changes().getParameterCount(), 0);
}

TEST(Plugin, BlocksWithoutAudioStillDeliverChanges)
{
    Fake f = loadFake();
    ASSERT_TRUE(f.plugin);
    Plugin& p = *f.plugin;
    // 18 / 48 = 0.375, which is -6 dB or a factor of about 0.5.
    const double minus6 = (-6.0 + 24.0) / 48.0;

    Plugin::Block empty;
    // Without buses the plug-in's process() returns early, after taking the last gain point. The
    // next block adds no change of its own, so its level shows that the value was kept.
    empty.noBuses = true;
    p.changes().add(kGain, 0, minus6);
    ASSERT_EQ(p.process(empty), sb::kResultOk);

    float inL[4] = {1, 1, 1, 1}, outL[4] = {};
    const float* in[] = {inL};
    float* out[] = {outL};
    ASSERT_EQ(p.process(in, out, 1, 4), sb::kResultOk);
    EXPECT_NEAR(outL[0], std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
}

TEST(Plugin, LatencyChangeIsAnnouncedThroughTheRunLoopTimer)
{
    Fake f = loadFake();
    ASSERT_TRUE(f.plugin);
    Plugin& p = *f.plugin;
    // Registered by the plug-in during initialize(), with an interval of 250 ms.
    EXPECT_EQ(p.runLoop().timerCount(), 1u);
    EXPECT_EQ(p.latency(), 0);

    Plugin::Block block;
    block.noBuses = true;
    // 0.25 of 16 is 4 samples. latency() shows it right after the block, while the restart request
    // has to wait for the timer.
    p.changes().add(kDelay, 0, 4.0 / 16.0);
    p.process(block);
    EXPECT_EQ(p.latency(), 4);
    EXPECT_EQ(p.handler().restarts(vst::kLatencyChanged), 0);
    // One millisecond short of the interval, so the timer has not fired yet.
    p.runLoop().advance(249);
    EXPECT_EQ(p.handler().restarts(vst::kLatencyChanged), 0);
    p.runLoop().advance(1);
    EXPECT_EQ(p.handler().restarts(vst::kLatencyChanged), 1);
    // Four more ticks pass without a second request, because the first one cleared the plug-in's
    // mark.
    p.runLoop().advance(1000);
    EXPECT_EQ(p.handler().restarts(vst::kLatencyChanged), 1);
}

TEST(Plugin, RunLoopIsOfferedOnRequestAndHandedBackOnTerminate)
{
    for (const bool offer : {true, false}) {
        SCOPED_TRACE(offer);
        std::string error;
        auto module = Module::load(CORVANE_FAKE_BUNDLE, &error);
        ASSERT_TRUE(module) << error;
        // The last argument decides whether the host context answers a query for the run loop. The
        // plug-in must be created either way.
        auto plugin = Plugin::create(*module, &error, nullptr, offer);
        ASSERT_TRUE(plugin) << error;
        EXPECT_EQ(plugin->runLoop().timerCount(), offer ? 1u : 0u);
        // The one reference is what the plug-in got from its query in initialize(); terminate()
        // has to give it back together with the timer.
        EXPECT_EQ(plugin->runLoop().heldReferences(), offer ? 1 : 0);
        plugin->terminate();
        EXPECT_EQ(plugin->runLoop().timerCount(), 0u);
        EXPECT_EQ(plugin->runLoop().heldReferences(), 0);
        EXPECT_EQ(plugin->host().heldReferences(), 0);
    }
}

TEST(Plugin, ParametersAreFoundByTitleOrIdAndParsedByThePlugin)
{
    Fake f = loadFake();
    ASSERT_TRUE(f.plugin);
    Plugin& p = *f.plugin;
    struct Row {
        const char* key;
        std::optional<vst::ParamID> id;
    };
    // Titles match regardless of case and spaces, but only as a whole, so "Gainx" finds nothing. A
    // number is taken as an id and must exist: "1" is the delay, "7" is no parameter.
    for (const Row& r : {Row{"Gain", kGain}, Row{" g A in ", kGain}, Row{"BYPASS", kBypass},
                         Row{"1000", kBypass}, Row{"1", kDelay}, Row{"7", std::nullopt},
                         Row{"Gainx", std::nullopt}, Row{"", std::nullopt}}) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(p.findParameter(r.key), r.id);
    }
    // (-12 + 24) / 48 is exactly 0.25, so comparing for equality is sound.
    EXPECT_EQ(p.parseValue(kGain, "-12"), 0.25);
    EXPECT_EQ(p.parseValue(kBypass, "On"), 1.0);
    EXPECT_FALSE(p.parseValue(kGain, "loud").has_value());
    // -24 + 48 * 0.75 = 12, printed with one decimal by the plug-in itself.
    EXPECT_EQ(p.valueText(kGain, 0.75), "12.0");
    EXPECT_EQ(p.title(kDelay), "Delay");
}

TEST(Plugin, StateRoundTripsThroughTheMemoryStream)
{
    Fake f = loadFake();
    ASSERT_TRUE(f.plugin);
    Plugin& p = *f.plugin;
    // Set on the controller but saved from the component; it arrives because the fake is one
    // object for both.
    p.controller()->setParamNormalized(kGain, 0.8);
    Bytes saved;
    ASSERT_TRUE(p.saveState(saved));
    p.controller()->setParamNormalized(kGain, 0.1);
    EXPECT_EQ(p.loadState(saved), sb::kResultOk);
    // Equality holds because the state stores the raw doubles and nothing is converted on the way.
    EXPECT_EQ(p.controller()->getParamNormalized(kGain), 0.8);
    // The fake needs 24 bytes, so three are refused.
    EXPECT_EQ(p.loadState(Bytes{1, 2, 3}), sb::kResultFalse);
}

TEST(Plugin, RefusedArrangementsFailStart)
{
    Fake f = loadFake();
    ASSERT_TRUE(f.plugin);
    Plugin& p = *f.plugin;
    // The fake takes only equal layouts on both sides, mono or stereo.
    EXPECT_EQ(p.setArrangement(vst::SpeakerArr::kMono, vst::SpeakerArr::kStereo), sb::kResultFalse);
    EXPECT_FALSE(p.start(48000.0, 512, vst::SpeakerArr::k51));
    // loadFake() had started the plug-in, so this shows that a refused start leaves it inactive
    // and does not fall back to the earlier setup.
    EXPECT_FALSE(p.active());
    // The layout is fine here; the 64-bit sample size is what gets refused.
    EXPECT_FALSE(p.start(48000.0, 512, vst::SpeakerArr::kStereo, vst::kSample64));
    // The refusals must not stick: a valid setup with another rate, block size and layout still
    // starts.
    EXPECT_TRUE(p.start(44100.0, 64, vst::SpeakerArr::kMono));
    EXPECT_TRUE(p.active());
}

}  // namespace
}  // namespace corvane::vst3host
