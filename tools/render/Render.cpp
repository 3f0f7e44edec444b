// Options, module set-up and the render loop of corvane-render.
//
// [SECTION] helpers: text, progress, edits
// [SECTION] options and help
// [SECTION] run
#include "tools/render/Render.h"

#include "compressor/CompressorEffect.h"
#include "effect/ValueText.h"
#include "tools/vst3host/Host.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef CORVANE_BUILD_MODULE
#define CORVANE_BUILD_MODULE ""
#endif
#ifndef CORVANE_INSTALLED_MODULE
#define CORVANE_INSTALLED_MODULE ""
#endif

namespace corvane::render {

namespace host = corvane::vst3host;
namespace sb = Steinberg;
namespace vst = Steinberg::Vst;

// [SECTION] helpers: text, progress, edits

namespace {

// defaultModule appends this folder name to $HOME/.vst3/ when the build names no installed module.
constexpr const char* kBundleName = "Corvane Dezuv Compressor.vst3";

// "  (N non-finite samples left out)" when there are any.
std::string nonFiniteNote(const Levels& levels)
{
    if (levels.nonFinite == 0)
        return {};
    // One sample gives "   (1 non-finite sample left out)", three give "samples". The leading
    // blanks set the note off from the loudness column, and the end-to-end test compares this text
    // exactly.
    return "   (" + std::to_string(levels.nonFinite) + " non-finite sample" + (levels.nonFinite == 1 ? "" : "s") +
           " left out)";
}

// Both branches fill six columns before the unit, so the peak and loudness columns of printSummary
// line up: -3 becomes "  -3.0 dBFS", and a level that is not finite becomes "  -inf dBFS".
std::string dbText(double db, const char* unit)
{
    char text[32];
    if (std::isfinite(db))
        std::snprintf(text, sizeof text, "%6.1f %s", db, unit);
    else
        std::snprintf(text, sizeof text, "  -inf %s", unit);
    return text;
}

// The whole text has to be the number: "512" passes, while "512x" stops short of the end and
// fails. On such a failure `out` may already hold 512, so callers must go by the result and not by
// the value.
bool parseInt(const std::string& text, int& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Progress on standard error, only when a person is watching it.
class Progress {
public:
    // Decided once per render: with standard error sent to a file or a pipe, the carriage returns
    // of the bar would only clutter it.
    Progress() : enabled_(isatty(STDERR_FILENO) == 1) {}
    // Called after every block, but redraws only when the whole percentage has changed, so small
    // blocks do not flood the terminal. A total of 0 has to leave early because the percentage
    // divides by it.
    void update(size_t done, size_t total)
    {
        if (!enabled_ || total == 0)
            return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == last_)
            return;
        last_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        // The precision cuts the row of hashes to the filled part and the empty string is padded
        // to the rest: 50 % gives 20 hashes and 20 blanks. The carriage return makes each bar
        // overwrite the last one. The literal must be at least kWidth characters long, so change
        // both together.
        std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled,
                     "########################################", kWidth - filled, "", percent);
        std::fflush(stderr);
    }
    void finish()
    {
        // Ends the line the bar was drawn on, so later messages start on their own line. Without a
        // drawn bar there is nothing to end.
        if (enabled_ && last_ >= 0)
            std::fputc('\n', stderr);
    }

private:
    bool enabled_;
    // -1 equals no real percentage, so the first update draws even at 0 %.
    int last_ = -1;
};

// One parameter change, collected once and then delivered twice by run: to the controller directly
// and to the processor through primeProcessor. The value is in the normalised 0 to 1 range of VST
// 3, not in the parameter's own unit.
struct Edit {
    vst::ParamID id;
    vst::ParamValue normalized;
};

// The class Plugin::create picks (the first audio effect) is this build's compressor: its
// class identifier, byte for byte (vst3/Ids.h; that header's FUID needs the SDK library).
bool holdsTheCompressor(const host::Module& module)
{
    static const unsigned char kCompressorClass[16] = {0x81, 0x54, 0xDA, 0x14, 0x5D, 0xAF, 0x4A, 0x9C,
                                                       0xA3, 0xF4, 0x6B, 0x10, 0x47, 0xE4, 0x65, 0x63};
    for (const host::Module::ClassEntry& c : module.classes()) {
        // The first audio effect class decides, whether it matches or not; later classes are not
        // looked at. A module without such a class falls out of the loop and answers false.
        if (c.category == kVstAudioEffectClass)
            return std::memcmp(c.cid, kCompressorClass, sizeof kCompressorClass) == 0;
    }
    return false;
}

// Resolves --preset, --set and --bypass into normalised edits, in that order.
bool collectEdits(const Options& o, const host::Module& module, host::Plugin& plugin, std::vector<Edit>& edits,
                  std::string& error)
{
    vst::IEditController* controller = plugin.controller();
    const std::vector<vst::ParameterInfo> params = plugin.parameters();
    auto known = [&](vst::ParamID id) {
        return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.id == id; });
    };

    if (!o.preset.empty()) {
        // The name is looked up before the module is checked, so a misspelt preset is reported as
        // unknown whatever module is loaded. The index is also the one presetValues and presets()
        // take below.
        const int index = findFactoryPreset(o.preset, error);
        if (index < 0)
            return false;
        // The presets are this build's compressor's; another plug-in's parameters with the
        // same ids mean something else.
        if (!holdsTheCompressor(module)) {
            error = "--preset applies the compressor's factory presets; " + module.binary() + " is another plug-in";
            return false;
        }
        // A fresh effect serves as the table of preset values; the audio itself goes through the
        // loaded module.
        const auto effect = corvane::desktop::createEffect();
        for (const auto& [id, plain] : effect->presetValues(index)) {
            // A preset is applied whole or not at all: a parameter the module lacks fails the run
            // instead of being left out silently.
            if (!known(id)) {
                error = "the module has no parameter " + std::to_string(id) +
                        " that preset \"" + effect->presets()[size_t(index)].name + "\" sets";
                return false;
            }
            // Presets hold plain values such as decibels, while edits are normalised, so the
            // loaded module's own controller does the conversion.
            edits.push_back({id, controller->plainParamToNormalized(id, plain)});
        }
    }

    // These follow the preset's edits in the list, so --set can adjust a preset, and of two edits
    // to one parameter the later one holds: gain=12 and then GAIN=0 renders at 0 dB.
    for (const std::string& set : o.sets) {
        // The split is at the first '=', so a value may itself contain one. A text without '='
        // becomes a name with an empty value, which keeps substr within its range.
        const size_t eq = set.find('=');
        const std::string name = set.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : set.substr(eq + 1);
        const auto id = plugin.findParameter(name);
        if (!id) {
            error = "no parameter \"" + name + "\"";
            return false;
        }
        // Numbers that are not finite are turned away before the plug-in sees them, and they share
        // the error message of a text the plug-in cannot parse.
        const auto normalized = isNonFiniteNumber(value) ? std::nullopt : plugin.parseValue(*id, value);
        if (!normalized) {
            error = "\"" + value + "\" is not a value of " + plugin.title(*id);
            return false;
        }
        edits.push_back({*id, *normalized});
    }

    // The bypass parameter is found by its VST 3 flag, not by title or id, so this works for
    // modules that name it differently. Coming last, it also overrides a --set of the same
    // parameter; 1.0 is the normalised "on".
    if (o.bypass) {
        const auto it = std::find_if(params.begin(), params.end(), [](const vst::ParameterInfo& p) {
            return (p.flags & vst::ParameterInfo::kIsBypass) != 0;
        });
        if (it == params.end()) {
            error = "the module has no bypass parameter";
            return false;
        }
        edits.push_back({it->id, 1.0});
    }
    return true;
}

// An explicit -o wins and the output folder is then ignored. Otherwise the name comes from the
// input: "music/song.flac" with the folder "out" gives "out/song-processed.flac".
std::string outputPathFor(const Options& o)
{
    if (!o.output.empty())
        return o.output;
    const std::filesystem::path dir(o.outDir);
    if (o.input.empty())
        return (dir / "demo-processed.wav").string();
    const std::filesystem::path in(o.input);
    // Keeping the input's extension also keeps its container, since writeAudio chooses the format
    // by extension. A name without one is written as .wav.
    std::string ext = in.extension().string();
    if (ext.empty())
        ext = ".wav";
    return (dir / (in.stem().string() + "-processed" + ext)).string();
}

}  // namespace

// [SECTION] options and help

std::string helpText()
{
    // The preset names and defaults in this text are typed by hand. The code takes them from the
    // effect's preset list and from the initialisers in Options and SharedOptions, so a change
    // there has to be repeated here.
    return "usage: corvane-render [options] [INPUT]\n"
           "\n"
           "Renders INPUT (WAV, AIFF or FLAC, mono or stereo) through a VST 3 module at the\n"
           "file's sample rate and prints sample rate, latency, and peak and integrated\n"
           "loudness of input and output. Without INPUT it renders a built-in demo (8 s of\n"
           "drums and bass at 48 kHz) and writes both the dry and the processed file; the\n"
           "dry one is demo-dry.wav beside the processed one.\n"
           "\n"
           "options:\n"
           "  -o OUT             output file (.wav/.aiff: 32-bit float, .flac: 24-bit);\n"
           "                     default DIR/<input name>-processed.<ext>, or\n"
           "                     DIR/demo-processed.wav for the demo\n"
           "  --out-dir DIR      output folder when -o is not given (default out)\n"
           "  --module PATH      a .vst3 bundle folder or a .so (default: the compressor in\n"
           "                     the build tree, else the one installed in ~/.vst3)\n"
           "  --preset NAME      apply a factory preset of the compressor (case and spaces\n"
           "                     ignored): Default, Vocal, Drums, Bass, Bus Glue, Mastering,\n"
           "                     Pump, Wide Mix, Limiting\n"
           "  --set NAME=VALUE   set a parameter by title (case and spaces ignored) or id;\n"
           "                     VALUE is parsed by the plug-in as if typed (\"-20\", \"Vocal\",\n"
           "                     \"On\"); repeatable, applied after the preset in order\n"
           "  --bypass           switch the plug-in's bypass on\n"
           "  --block N          process in blocks of N samples (default 512)\n"
           "  --keep-latency     keep the plug-in's latency in the output (by default it is\n"
           "                     trimmed from the start and the tail is rendered instead)\n"
           "  -h, --help         this text\n";
}

bool optionValue(const std::vector<std::string>& args, size_t& i, std::string& out, std::string& error)
{
    // Tested before `i` moves, so the message still names the option and `i` stays on it after a
    // failure.
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    // The next argument is taken whatever it looks like, so values such as "-20" work; likewise
    // "-o --bypass" would name a file "--bypass". `i` is left on the value, and the caller's loop
    // steps past it.
    out = args[++i];
    return true;
}

OptionRead readSharedOption(const std::vector<std::string>& args, size_t& i, SharedOptions& o,
                            std::string& error)
{
    // The reference is to the element, not to the index, so `a` still names the option after
    // value() has moved `i`.
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
        return optionValue(args, i, out, error) ? OptionRead::kRead : OptionRead::kError;
    };
    std::string text;
    if (a == "-h" || a == "--help") {
        // Parsing goes on after this, so a usage error later in the line takes precedence over the
        // help text in toolMain.
        o.help = true;
        return OptionRead::kRead;
    }
    if (a == "-o" || a == "--output")
        return value(o.output);
    if (a == "--preset")
        return value(o.preset);
    if (a == "--set") {
        if (value(text) == OptionRead::kError)
            return OptionRead::kError;
        // Refuses "Gain" and "=5". The search for '=' stands first because an empty text has no
        // front(). "Gain=" passes here, and its empty value is judged later in collectEdits.
        if (text.find('=') == std::string::npos || text.front() == '=') {
            error = "--set needs NAME=VALUE, not \"" + text + "\"";
            return OptionRead::kError;
        }
        o.sets.push_back(text);
        return OptionRead::kRead;
    }
    if (a == "--block") {
        if (value(text) == OptionRead::kError)
            return OptionRead::kError;
        // The number is parsed straight into o.block, so a rejected value can remain there; the
        // caller must stop on kError. The range keeps renderBlocks from a block size of 0, with
        // which its loop would never advance.
        if (!parseInt(text, o.block) || o.block < 1 || o.block > 65536) {
            error = "--block needs a whole number from 1 to 65536";
            return OptionRead::kError;
        }
        return OptionRead::kRead;
    }
    // A word starting with '-' that got this far is left to the calling tool. A lone "-" is not an
    // option and is taken as the input's name.
    if (!a.empty() && a[0] == '-' && a != "-")
        return OptionRead::kOther;
    // A second input is an error rather than a replacement for the first, so a stray word on the
    // command line does not go unnoticed.
    if (!o.input.empty()) {
        error = "only one input file";
        return OptionRead::kError;
    }
    o.input = a;
    return OptionRead::kRead;
}

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error)
{
    // The option readers advance `i` over the values they take, so one pass may consume two
    // arguments.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) { return optionValue(args, i, out, error); };
        if (a == "--out-dir") {
            if (!value(o.outDir))
                return false;
        } else if (a == "--module") {
            if (!value(o.module))
                return false;
        } else if (a == "--bypass") {
            o.bypass = true;
        } else if (a == "--keep-latency") {
            o.keepLatency = true;
        } else if (const OptionRead r = readSharedOption(args, i, o, error); r == OptionRead::kError) {
            return false;
        } else if (r == OptionRead::kOther) {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

int findFactoryPreset(const std::string& name, std::string& error)
{
    const auto effect = corvane::desktop::createEffect();
    const auto& presets = effect->presets();
    for (size_t i = 0; i < presets.size(); ++i) {
        // Both sides are folded, so "bus glue" finds "Bus Glue". The first match in list order
        // wins.
        if (host::foldName(presets[i].name) == host::foldName(name))
            return static_cast<int>(i);
    }
    error = "unknown preset \"" + name + "\"; the factory presets are:";
    for (const auto& p : presets)
        error += " \"" + p.name + "\"";
    return -1;
}

std::string defaultModule()
{
    std::error_code ec;
    const std::string built = CORVANE_BUILD_MODULE;
    // The path is resolved to the binary inside the bundle, so a bundle folder without its binary
    // does not count as built. With the error code overload, a file system error reads as "not
    // there" instead of throwing.
    if (!built.empty() && std::filesystem::exists(host::Module::binaryPath(built), ec))
        return built;
    std::string installed = CORVANE_INSTALLED_MODULE;
    if (installed.empty()) {
        // getenv answers null when the variable is unset, and a std::string cannot be made from
        // null. The resulting path is not checked here; loading it reports the failure.
        const char* home = std::getenv("HOME");
        installed = std::string(home ? home : "") + "/.vst3/" + kBundleName;
    }
    return installed;
}

// [SECTION] run

namespace {

// Hands the edits to the processor at offset 0 of an empty block, as a host flushes changes
// before playback; afterwards the reported latency is the one the audio will have.
void primeProcessor(host::Plugin& plugin, const std::vector<Edit>& edits, int channels)
{
    for (const Edit& e : edits)
        plugin.changes().add(e.id, 0, e.normalized);
    // Null channel pointers go with the frame count of 0 below: there are no samples to read or
    // write, but the channel counts still match what the plug-in was started with.
    std::vector<const float*> in(static_cast<size_t>(channels), nullptr);
    std::vector<float*> out(static_cast<size_t>(channels), nullptr);
    host::Plugin::Block prime;
    prime.inputs = in.data();
    prime.inputChannels = channels;
    prime.outputs = out.data();
    prime.outputChannels = channels;
    prime.frames = 0;
    plugin.process(prime);
}

// Processes input plus trim samples of silence in blocks and drops the first trim samples,
// so the output lines up with the input and has its length.
bool renderBlocks(host::Plugin& plugin, const Audio& input, int blockSize, size_t trim, Audio& output)
{
    const auto nch = static_cast<size_t>(input.channels());
    // The extra silence pushes the delayed end of the signal out of the plug-in. With 12000 frames
    // and a latency of 5, 12005 are processed and frames 5 to 12004 are kept. A trim of 0 leaves
    // the delay in and loses the tail.
    const size_t total = input.frames() + trim;
    std::vector<std::vector<float>> in(nch), out(nch, std::vector<float>(total, 0.0f));
    for (size_t c = 0; c < nch; ++c) {
        in[c] = input.data[c];
        in[c].resize(total, 0.0f);
    }
    // `block` points at these two arrays for the whole loop, and only their elements change from
    // block to block. Resizing either one after that point would leave `block` with a dangling
    // pointer.
    std::vector<const float*> inPtr(nch);
    std::vector<float*> outPtr(nch);

    // A host timeline at 120 BPM in 4/4, playing from the start.
    vst::ProcessContext context{};
    // The flags tell the plug-in which fields of the context it may use, so a field filled in
    // below without its flag would be ignored.
    context.state = vst::ProcessContext::kPlaying | vst::ProcessContext::kTempoValid |
                    vst::ProcessContext::kTimeSigValid | vst::ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = input.sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    host::Plugin::Block block;
    block.inputs = inPtr.data();
    block.inputChannels = input.channels();
    block.outputs = outPtr.data();
    block.outputChannels = input.channels();
    block.context = &context;
    Progress progress;
    for (size_t pos = 0; pos < total;) {
        // The last block is shorter when the length is no multiple of the block size: 12005 frames
        // in blocks of 512 make 23 full blocks and one of 229.
        const size_t n = std::min(total - pos, static_cast<size_t>(blockSize));
        for (size_t c = 0; c < nch; ++c) {
            inPtr[c] = in[c].data() + pos;
            outPtr[c] = out[c].data() + pos;
        }
        context.projectTimeSamples = static_cast<sb::int64>(pos);
        // Musical time counts quarter notes: at 48000 Hz, position 24000 is 0.5 s, which is 1.0
        // quarter note at 120 BPM.
        context.projectTimeMusic = static_cast<double>(pos) / input.sampleRate * context.tempo / 60.0;
        block.frames = static_cast<sb::int32>(n);
        if (plugin.process(block) != sb::kResultOk)
            return false;
        pos += n;
        progress.update(pos, total);
    }
    progress.finish();

    // `output` is filled only once every block has gone through, so a failed process call leaves
    // it as it was.
    output.sampleRate = input.sampleRate;
    output.data.resize(nch);
    for (size_t c = 0; c < nch; ++c)
        output.data[c].assign(out[c].begin() + static_cast<std::ptrdiff_t>(trim), out[c].end());
    return true;
}

void printSummary(const Options& o, const std::string& modulePath, const Audio& input, const Audio& output,
                  int latency, const std::vector<std::string>& written)
{
    const Levels dry = measure(input);
    const Levels wet = measure(output);
    std::printf("module       %s\n", modulePath.c_str());
    std::printf("input        %s\n", o.input.empty() ? "built-in demo (drums and bass)" : o.input.c_str());
    if (!o.preset.empty())
        std::printf("preset       %s\n", o.preset.c_str());
    std::printf("sample rate  %d Hz, %s, blocks of %d\n", static_cast<int>(input.sampleRate),
                input.channels() == 1 ? "mono" : "stereo", o.block);
    // The latency is printed in either mode, with the last word telling whether it is still in the
    // file. 240 samples at 48000 Hz print as 5.00 ms.
    std::printf("latency      %d samples (%.2f ms), %s\n", latency, latency * 1000.0 / input.sampleRate,
                o.keepLatency ? "kept" : "compensated");
    std::printf("             peak        loudness\n");
    std::printf("in           %s   %s%s\n", dbText(dry.peakDbfs, "dBFS").c_str(),
                dbText(dry.loudnessLufs, "LUFS").c_str(), nonFiniteNote(dry).c_str());
    std::printf("out          %s   %s%s\n", dbText(wet.peakDbfs, "dBFS").c_str(),
                dbText(wet.loudnessLufs, "LUFS").c_str(), nonFiniteNote(wet).c_str());
    for (const std::string& path : written)
        std::printf("wrote        %s\n", path.c_str());
}

}  // namespace

int toolFailure(const char* tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}

void toolWarning(const char* tool, const std::string& message)
{
    std::fflush(stdout);  // after what the tool printed, also through pipes
    std::fprintf(stderr, "%s: warning: %s\n", tool, message.c_str());
}

bool isNonFiniteNumber(std::string_view text)
{
    // from_chars accepts neither leading blanks nor a '+', so both are removed first; the sign has
    // no bearing on whether a number is finite. The casts matter because isspace and isalpha are
    // undefined for negative char values.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // No number at the start, as in "Vocal": the text is left for the plug-in to parse.
    if (end == text.data())
        return false;
    if (end < text.data() + text.size() && std::isalpha(static_cast<unsigned char>(*end)))
        return false;  // a word that starts like one, "Infinite"
    if (ec == std::errc())
        return !std::isfinite(value);
    // from_chars reports 1e999 and 1e-999 with the same error and leaves `value` untouched, so a
    // second reader has to tell them apart.
    double leading = 0.0;  // out of range: overflow reads as infinity, underflow as 0
    return ec == std::errc::result_out_of_range && desktop::parseLeadingNumber(text, leading) &&
           !std::isfinite(leading);
}

// The input comes first because its channel count and sample rate decide how the plug-in is
// started. No audio file is written until the whole render has succeeded, so a refused setting or
// a failed process call leaves the output path alone.
int run(const Options& o)
{
    auto fail = [](const std::string& message) { return toolFailure("corvane-render", message); };
    std::string error;

    Audio input;
    const bool demo = o.input.empty();
    std::string warning;
    if (demo)
        input = demoSignal();
    else if (!readAudio(o.input, input, error, &warning))
        return fail(error);
    // An input that ends early is still rendered as far as it was read; the warning does not
    // change the exit status.
    if (!warning.empty())
        toolWarning("corvane-render", warning);
    const int channels = input.channels();

    auto module = host::Module::load(o.module.empty() ? defaultModule() : o.module, &error);
    if (!module)
        return fail(error);
    // Declared after `module`, so it is destroyed before it on every way out of this function.
    auto plugin = host::Plugin::create(*module, &error);
    if (!plugin)
        return fail(error);
    std::vector<Edit> edits;
    if (!collectEdits(o, *module, *plugin, edits, error))
        return fail(error);
    // The controller hears every edit first: it owns the values a host displays and saves.
    for (const Edit& e : edits)
        plugin->controller()->setParamNormalized(e.id, e.normalized);

    const vst::SpeakerArrangement arrangement = channels == 1 ? vst::SpeakerArr::kMono : vst::SpeakerArr::kStereo;
    if (!plugin->start(input.sampleRate, o.block, arrangement, vst::kSample32, vst::kOffline))
        return fail("the module refused " + std::string(channels == 1 ? "mono" : "stereo") + " at " +
                    std::to_string(static_cast<int>(input.sampleRate)) + " Hz, blocks of " +
                    std::to_string(o.block));
    // This has to stand between start and the latency query. Settings such as a delay or lookahead
    // change the latency, and a value read earlier would trim the wrong number of samples.
    primeProcessor(*plugin, edits, channels);
    // A negative answer would turn into a huge count in the cast to size_t below, so it is raised
    // to 0.
    const int latency = std::max(0, plugin->latency());

    Audio output;
    if (!renderBlocks(*plugin, input, o.block, o.keepLatency ? 0 : static_cast<size_t>(latency), output))
        return fail("the module's process call failed");
    plugin->stop();

    const std::string outPath = outputPathFor(o);
    std::vector<std::string> written;
    if (demo) {
        // The dry file follows the processed one, even when -o puts that outside the output
        // folder: "-o x/y.wav" gives "x/demo-dry.wav".
        const std::string dryPath = (std::filesystem::path(outPath).parent_path() / "demo-dry.wav").string();
        if (!writeAudio(dryPath, input, error))
            return fail(error);
        written.push_back(dryPath);
    }
    if (!writeAudio(outPath, output, error))
        return fail(error);
    written.push_back(outPath);

    printSummary(o, module->binary(), input, output, latency, written);
    warnOverFullScale("corvane-render", outPath, output);
    return 0;
}

}  // namespace corvane::render
