// Options and the run of corvane-snapshot.
//
// [SECTION] options and help
// [SECTION] run
#include "tools/snapshot/Snapshot.h"

#include "compressor/CompressorEffect.h"
#include "effect/ValueText.h"
#include "tools/snapshot/EditorSession.h"
#include "tools/snapshot/NullRenderer.h"
#include "tools/vst3host/Host.h"
#include "view/fonts/PanelFonts.h"
#include "view/image/Image.h"
#include "view/linux/HeadlessRenderer.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace corvane::snapshot {

namespace fs = std::filesystem;

namespace {

// One frame covers 1/120 s of audio, which is 400 samples at 48 kHz.
constexpr double kFramesPerSecond = 120;
constexpr int kMaxPixels = 8192;  // per side; beyond it a frame is hundreds of megabytes
constexpr double kMaxScale = 8;

// The whole text must be the number, so "12 " and "12x" fail. The conversion itself accepts "inf"
// and "nan", which is why the result is tested for being finite. Trailing text is found only after
// out has been written, so callers must not use out when this answers false.
bool parseNumber(std::string_view text, double& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

// A value too large for Int fails instead of wrapping, and so does a minus sign when Int is
// unsigned.
template <typename Int>
bool parseInt(std::string_view text, Int& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "A" + sep + "B" into its two halves; false when sep is missing.
bool split(const std::string& text, char sep, std::string& a, std::string& b)
{
    const size_t at = text.find(sep);
    if (at == std::string::npos)
        return false;
    a = text.substr(0, at);
    b = text.substr(at + 1);
    return true;
}

// Option checking, the renderer's size and the final message all go through this one rounding, so
// they agree. 323 points at scale 1.5 are 484.5, which rounds away from zero to 485.
int pixels(double points, double scale)
{
    return static_cast<int>(std::lround(points * scale));
}

}  // namespace

// [SECTION] options and help

std::string helpText()
{
    // Limits and defaults are written out here as plain text. The highest scale, for one, stands
    // in kMaxScale, in this text and in the error message for --scale, so a change must reach all
    // three.
    return "usage: corvane-snapshot [options] [INPUT]\n"
           "\n"
           "Runs INPUT (WAV, AIFF or FLAC, mono or stereo; without it the built-in demo, 8 s\n"
           "of drums and bass at 48 kHz) through the compressor and draws its panel into a\n"
           "PNG file as an open editor shows it at one moment: the audio goes through in host\n"
           "blocks, and every 1/120 s of audio the meters are read and a frame is drawn, so\n"
           "the history, meters, holds, clip lamps and loudness are what a user would see.\n"
           "A host transport plays from bar 1 so that the beat grid draws. Needs no display:\n"
           "it draws with OpenGL 3.3 on EGL (Mesa's software renderer will do).\n"
           "\n"
           "options:\n"
           "  -o OUT.png         the picture (default panel.png); its folder is created\n"
           "  --preset NAME      a factory preset (case and spaces ignored): Default, Vocal,\n"
           "                     Drums, Bass, Bus Glue, Mastering, Pump, Wide Mix, Limiting\n"
           "  --set NAME=VALUE   a parameter or view option by name (case and spaces ignored)\n"
           "                     or id; VALUE is read as the plug-in reads typed text: a list\n"
           "                     entry or On/Off (\"Vocal\", \"20 s\", \"On\"), else a number\n"
           "                     with an optional unit (\"-20\", \"-20 dB\"); repeatable,\n"
           "                     applied after the preset in order\n"
           "  --size WxH         the editor's size in view points (default 554x323)\n"
           "  --scale R          device pixels per point (default 2; up to 8)\n"
           "  --at SECONDS       the moment shown (default: the end of the input)\n"
           "  --tempo BPM        the host's tempo (default 120)\n"
           "  --signature N/D    the host's time signature (default 4/4)\n"
           "  --block N          host blocks of N samples (default 512)\n"
           "  --page NAME        the dock page shown (case and spaces ignored): DYNAMICS,\n"
           "                     SHAPE, OUTPUT, DETECTOR, or the further pages a small\n"
           "                     size spreads a page over (DYNAMICS 2, ...)\n"
           "  --frames DIR       also write every frame as DIR/frame-000001.png, ...\n"
           "  -h, --help         this text\n"
           "\n"
           "The picture is round(W x R) by round(H x R) pixels. A note goes to standard error\n"
           "when the processed audio goes over full scale.\n";
}

// Reads the arguments from left to right and stops at the first bad one with a message in error.
// What was read before it stays in o, so o is of use only after true. An argument not matched by
// name here goes to the reader of the shared options, and what that does not know either is an
// error.
bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string text, first, second;
        auto value = [&] { return render::optionValue(args, i, text, error); };
        if (a == "--size") {
            if (!value())
                return false;
            // The text is cut at the first x, so "800x600x2" leaves "600x2" as the height, which
            // parseNumber refuses.
            if (!split(text, 'x', first, second) || !parseNumber(first, o.width) ||
                !parseNumber(second, o.height) || o.width < 1 || o.height < 1) {
                error = "--size needs WIDTHxHEIGHT in view points, each at least 1, not \"" + text + "\"";
                return false;
            }
        } else if (a == "--scale") {
            if (!value())
                return false;
            if (!parseNumber(text, o.scale) || !(o.scale > 0) || o.scale > kMaxScale) {
                error = "--scale needs a number above 0 and at most 8, not \"" + text + "\"";
                return false;
            }
        } else if (a == "--at") {
            if (!value())
                return false;
            if (!parseNumber(text, o.at) || !(o.at > 0)) {
                error = "--at needs a number of seconds above 0, not \"" + text + "\"";
                return false;
            }
        } else if (a == "--tempo") {
            if (!value())
                return false;
            if (!parseNumber(text, o.tempo) || !(o.tempo > 0) || !(o.tempo < 1000)) {
                error = "--tempo needs beats per minute above 0 and below 1000, not \"" + text + "\"";
                return false;
            }
        } else if (a == "--signature") {
            if (!value())
                return false;
            if (!split(text, '/', first, second) || !parseInt(first, o.numerator) ||
                !parseInt(second, o.denominator) || o.numerator < 1 || o.numerator > 64 || o.denominator < 1 ||
                o.denominator > 64) {
                error = "--signature needs N/D with both from 1 to 64, not \"" + text + "\"";
                return false;
            }
        } else if (a == "--page") {
            if (!value())
                return false;
            o.page = text;
        } else if (a == "--frames") {
            if (!value())
                return false;
            o.framesDir = text;
        } else if (const render::OptionRead r = render::readSharedOption(args, i, o, error);
                   r == render::OptionRead::kError) {
            return false;
        } else if (r == render::OptionRead::kOther) {
            error = "unknown option " + a;
            return false;
        }
    }
    // Checked after the loop because --size and --scale may come in either order and only their
    // product matters. A width of 5000 at scale 2 gives 10000 pixels and is refused, and so is 1
    // point at scale 0.4, which rounds to 0 pixels.
    for (const double side : {o.width, o.height}) {
        const int n = pixels(side, o.scale);
        if (n < 1 || n > kMaxPixels) {
            error = "--size and --scale give " + std::to_string(pixels(o.width, o.scale)) + " x " +
                    std::to_string(pixels(o.height, o.scale)) + " pixels; each side must be 1 to " +
                    std::to_string(kMaxPixels);
            return false;
        }
    }
    return true;
}

// [SECTION] run

namespace {

// The folder exists (made when missing) and this process may create files in it.
bool writableFolder(const fs::path& folder, std::string& error)
{
    // The parent path of a bare file name such as panel.png is empty and stands for the current
    // folder.
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    std::error_code ec;
    // The error code is not looked at, since the test below judges the outcome: a folder that
    // exists passes whether or not it was made here.
    fs::create_directories(dir, ec);
    // Making a file in a folder takes both write and search permission, hence the two flags.
    if (!fs::is_directory(dir, ec) || access(dir.c_str(), W_OK | X_OK) != 0) {
        error = dir.string() + ": not a folder this program can write into";
        return false;
    }
    return true;
}

// Run once every other argument has been checked: a refused run creates nothing.
bool prepareOutputs(const Options& o, const std::string& output, std::string& error)
{
    if (!writableFolder(fs::path(output).parent_path(), error))
        return false;
    return o.framesDir.empty() || writableFolder(o.framesDir, error);
}

// The preset goes in first so that each --set can override it, and of two settings for one
// parameter the later wins. On failure the effect keeps what was applied so far, so the caller has
// to give up the run.
bool applySettings(const Options& o, desktop::Effect& effect, std::string& error)
{
    if (!o.preset.empty()) {
        const int index = render::findFactoryPreset(o.preset, error);
        if (index < 0)
            return false;
        for (const auto& [id, plain] : effect.presetValues(index))
            effect.setValue(id, plain);
        // Setting the values does not name the preset; drawFrame asks the effect for the current
        // preset's name to show in the panel.
        effect.setCurrentPreset({index, effect.presets()[size_t(index)].name});
    }
    for (const std::string& set : o.sets) {
        // Only the first equals sign separates, so the value itself may contain more of them.
        const size_t eq = set.find('=');
        const std::string name = set.substr(0, eq);
        const std::string text = set.substr(eq + 1);
        const desktop::ParamSpec* spec = nullptr;
        // Both names are folded before they are compared, and the first parameter that matches is
        // kept.
        for (const desktop::ParamSpec& p : effect.params())
            if (!spec && vst3host::foldName(p.name) == vst3host::foldName(name))
                spec = &p;
        // An id is tried only when no name matched, so a parameter whose name is made of digits
        // would be found by that name first.
        uint32_t id = 0;
        if (!spec && parseInt(name, id))
            spec = effect.param(id);
        if (!spec) {
            error = "no parameter \"" + name + "\"";
            return false;
        }
        const std::optional<float> plain = desktop::parseValueText(*spec, text);
        // Text that parses to an infinity or to no number is refused here, before it can reach the
        // effect.
        if (!plain || !std::isfinite(*plain)) {
            error = "\"" + text + "\" is not a value of " + spec->name;
            return false;
        }
        effect.setValue(spec->id, *plain);
    }
    return true;
}

std::string sizeText(const Options& o)
{
    // The %g format drops trailing zeros, so the default size reads 554x323 in messages and not
    // 554.000000x323.000000.
    char text[64];
    std::snprintf(text, sizeof text, "%gx%g", o.width, o.height);
    return text;
}

// The index of the dock page called `name` at the options' size, found by drawing the first
// two frames of a separate editor without pixels (the dock lays its pages out on the second);
// -1 with a message when the size has no such page or no pages to choose from.
int findPage(const Options& o, desktop::Effect& effect, NVGcontext* vg, std::string& error)
{
    const auto widthPt = static_cast<float>(o.width);
    const auto heightPt = static_cast<float>(o.height);
    const auto ratio = static_cast<float>(o.scale);
    std::vector<std::string> pages;
    {
        // The inner scope closes the trial editor and its panel before the function goes on; the
        // page names are copied out first because they live in that panel's dock.
        EditorSession trial(effect);
        for (int k = 0; k < 2; ++k) {
            nvgBeginFrame(vg, widthPt, heightPt, ratio);
            trial.drawFrame(vg, widthPt, heightPt, ratio);
            nvgEndFrame(vg);
        }
        pages = trial.pages();
    }
    // A single page counts as none, because there is nothing to switch between.
    if (pages.size() < 2) {
        error = "--page: at " + sizeText(o) + " all the cards show at once, so there is no page to choose";
        return -1;
    }
    for (size_t i = 0; i < pages.size(); ++i)
        if (vst3host::foldName(pages[i]) == vst3host::foldName(o.page))
            return static_cast<int>(i);
    error = "no page \"" + o.page + "\"; at " + sizeText(o) + " the pages are ";
    for (size_t i = 0; i < pages.size(); ++i)
        error += (i ? ", " : "") + pages[i];
    return -1;
}

}  // namespace

// Answers 0 on success and toolFailure's result otherwise. The order of the steps matters:
// arguments, input and page are checked before any folder is made, and the OpenGL context comes
// after that, so a mistyped option costs little and leaves nothing behind. A failure while drawing
// or writing can leave folders and earlier frames on disk.
int run(const Options& o)
{
    auto fail = [](const std::string& message) { return render::toolFailure("corvane-snapshot", message); };
    std::string error;
    const std::string output = o.output.empty() ? "panel.png" : o.output;
    std::error_code ec;
    // Caught early, since otherwise the mistake would show only when the finished picture is
    // written.
    if (fs::is_directory(output, ec))
        return fail(output + ": is a folder");

    render::Audio input;
    std::string warning;
    if (o.input.empty())
        input = render::demoSignal();
    else if (!render::readAudio(o.input, input, error, &warning))
        return fail(error);
    // At 48 kHz, 400 samples last exactly one frame and pass the test below, while 399 give 0.9975
    // of a frame and are refused. The small tolerance there keeps rounding from refusing the exact
    // case.
    const double seconds = static_cast<double>(input.frames()) / input.sampleRate;
    // The first frame shows the audio up to 1/120 s; a shorter input has no moment to show.
    if (seconds * kFramesPerSecond < 1 - 1e-6) {
        char text[128];
        std::snprintf(text, sizeof text, "the input is %.4f s long, shorter than one frame of the panel (1/%g s)",
                      seconds, kFramesPerSecond);
        return fail(text);
    }
    // The margin lets a typed time equal to the input's length pass despite rounding.
    if (o.at > seconds + 1e-9) {
        char text[96];
        std::snprintf(text, sizeof text, "--at %g is past the end of the input (%.3f s)", o.at, seconds);
        return fail(text);
    }
    // parseOptions refuses an --at of 0 or less, so such a value here means that none was given.
    const double at = o.at > 0 ? o.at : seconds;

    // The page is chosen once the dock has laid its pages out, on the second frame.
    constexpr long kPageFrame = 2;
    // A page selected after frame 2 first shows in frame 3, so the moment must be at least 3/120 =
    // 0.025 s. An --at of 0.02 comes to 2.4 frames and is refused.
    if (!o.page.empty() && at * kFramesPerSecond < kPageFrame + 1 - 1e-6) {
        char text[96];
        std::snprintf(text, sizeof text, "--page needs a moment of at least %.4f s, when the page shows",
                      (kPageFrame + 1) / kFramesPerSecond);
        return fail(text);
    }

    const auto effect = desktop::createEffect();
    // Must come before findPage, whose trial editor draws this same effect.
    if (!applySettings(o, *effect, error))
        return fail(error);
    // Frames that are not written still run the panel, on a back end without pixels: a frame
    // of the software GL renderer costs a hundred times as much.
    NullRenderer unseen;
    if (!unseen.vg())
        return fail("cannot make a NanoVG context");
    // Pages come from the cards alone, not from text: a refused page loads no font.
    const int page = o.page.empty() ? -1 : findPage(o, *effect, unseen.vg(), error);
    if (!o.page.empty() && page < 0)
        return fail(error);
    if (!prepareOutputs(o, output, error))
        return fail(error);
    view::loadPanelFonts(unseen.vg());
    if (!warning.empty())
        render::toolWarning("corvane-snapshot", warning);
    // Playback hands over at most o.block samples at a time, which is the block size announced
    // here.
    effect->prepare(input.sampleRate, input.channels(), o.block);
    effect->reset();

    // Must be set before the renderer is created, because Mesa reads it while starting up. The
    // final 0 keeps a value the user has already set.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const int widthPx = pixels(o.width, o.scale);
    const int heightPx = pixels(o.height, o.scale);
    auto renderer = view::HeadlessRenderer::create(widthPx, heightPx);
    if (!renderer)
        return fail("cannot draw: no OpenGL 3.3 context through EGL for " + std::to_string(widthPx) + " x " +
                    std::to_string(heightPx) + " pixels");
    // Fonts belong to one NanoVG context, so they are loaded here again for the second.
    view::loadPanelFonts(renderer->vg());

    // Playback and the editor hold references to the effect, and playback also to the input and
    // the clock. Locals are destroyed in reverse order, so those must stay declared before the
    // objects that use them.
    SimulatedClock clock;
    Playback playback(*effect, input, o.block, clock, {o.tempo, o.numerator, o.denominator});
    EditorSession editor(*effect);
    // Whole frames: a history moved from the last frame's pixels may differ by rounding.
    editor.offerScrolling(false);

    // Frame k shows the audio up to k / 120 s; the host has handed over every block that
    // starts before that moment, as it would have by then in real time.
    const long frames = std::max(1L, static_cast<long>(std::floor(at * kFramesPerSecond + 1e-6)));
    const auto widthPt = static_cast<float>(o.width);
    const auto heightPt = static_cast<float>(o.height);
    const auto ratio = static_cast<float>(o.scale);
    view::Image image;
    // The last frame is the latest one not past the moment asked for: an --at of 1.004 comes to
    // 120.48 frames, so the loop ends with frame 120. Earlier frames cannot be skipped, since the
    // panel builds its history from them.
    for (long k = 1; k <= frames; ++k) {
        const double frameTime = static_cast<double>(k) / kFramesPerSecond;
        playback.playUntil(frameTime);
        // Playback leaves the clock at the start of the last block it played, so it has to be
        // moved on to the frame's own time before the meters are read and the panel is drawn.
        clock.at(frameTime);
        editor.tick();
        if (o.framesDir.empty() && k < frames) {
            nvgBeginFrame(unseen.vg(), widthPt, heightPt, ratio);
            editor.drawFrame(unseen.vg(), widthPt, heightPt, ratio);
            nvgEndFrame(unseen.vg());
        } else {
            editor.drawFrame(renderer->beginFrame(ratio), widthPt, heightPt, ratio);
            renderer->endFrame();
        }
        // Selecting earlier would fail, as the dock has no pages before its second frame. Without
        // --page the index is -1 and the dock stays as it is.
        if (k == kPageFrame && page >= 0)
            editor.selectPage(static_cast<size_t>(page));
        // A frame drawn without pixels leaves nothing to read back.
        if (o.framesDir.empty() && k < frames)
            continue;
        renderer->readImage(image);
        if (!o.framesDir.empty()) {
            char name[32];
            // Zero padding to six digits keeps the files in frame order when they are sorted by
            // name.
            std::snprintf(name, sizeof name, "frame-%06ld.png", k);
            const std::string path = (fs::path(o.framesDir) / name).string();
            if (!view::writePng(image, path))
                return fail(path + ": cannot write the PNG file");
        }
    }
    // The last frame is read back in either mode, so image still holds it here and needs no second
    // reading.
    if (!view::writePng(image, output))
        return fail(output + ": cannot write the PNG file");

    // The time printed is that of the frame drawn, which can be a little before the one asked for:
    // an --at of 1.004 reports 1.000 s and frame 120.
    std::printf("wrote %s: %d x %d pixels, the panel at %.3f s (frame %ld)\n", output.c_str(), widthPx, heightPx,
                static_cast<double>(frames) / kFramesPerSecond, frames);
    // processed() is cut to what was played, so input after the moment shown cannot cause the
    // warning.
    render::warnOverFullScale("corvane-snapshot", "the processed audio", playback.processed());
    return 0;
}

}  // namespace corvane::snapshot
