// corvane-snapshot end to end: the tool is run as a program, on the built-in demo and on
// small generated files, and its PNG files are read back.
#include "panels/PanelFrame.h"
#include "panels/comp/CompressorPanel.h"
#include "tests/support/RunProgram.h"
#include "tools/render/Render.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace corvane::snapshot {
namespace {

namespace fs = std::filesystem;

// Judges the snapshot tool by its exit code, printed text and the files it leaves behind. Each
// test makes its inputs in the fixture's folder, runs the tool there, then decodes the PNG output
// to RGBA bytes and compares pixels. Pictures are compared with other pictures from the same run
// of the tests, not with stored references, so a change of the panel's look does not break them by
// itself. A PNG that can't be decoded gives an empty Picture, so tests that walk pixels assert the
// sizes first.
struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgba;

    // Rows are packed without padding, four bytes a pixel: in a picture 450 wide, (2, 1) starts at
    // byte (450 + 2) * 4 = 1808. Coordinates are not checked against the size.
    const uint8_t* at(unsigned x, unsigned y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

// Width and height are filled in only after the whole image is decoded, so a failure at either
// step leaves both at 0.
Picture readPng(const fs::path& path)
{
    Picture p;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return p;
    // Must be set between the two read calls: libpng converts whatever the file stores to this
    // format, and PNG_IMAGE_SIZE on the next line is computed from it.
    png.format = PNG_FORMAT_RGBA;
    p.rgba.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for tightly packed rows, which Picture::at relies on.
    if (!png_image_finish_read(&png, nullptr, p.rgba.data(), 0, nullptr))
        return {};
    p.width = png.width;
    p.height = png.height;
    return p;
}

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::freshTestFolder("corvane-snapshot"); }
    void TearDown() override { fs::remove_all(dir_); }

    testsupport::ProgramResult run(const std::vector<std::string>& args)
    {
        // The log lands in the test's own folder, so it counts as an entry wherever a test lists
        // that folder.
        return testsupport::runProgram(CORVANE_SNAPSHOT_TOOL, args, dir_ / "stdout.txt");
    }

    // Writes two channels of zeros at the default sample rate of render::Audio. Zero seconds gives
    // a file without samples. A write failure is reported but the path is still returned.
    std::string writeSilence(const std::string& name, double seconds)
    {
        render::Audio a;
        a.data.assign(2, std::vector<float>(size_t(seconds * a.sampleRate), 0.0f));
        const std::string path = (dir_ / name).string();
        std::string error;
        EXPECT_TRUE(render::writeAudio(path, a, error)) << error;
        return path;
    }

    fs::path dir_;
};

// The share of the right-hand meter column, upper half, where two pictures of one size differ.
double meterColumnDifference(const Picture& a, const Picture& b, double scale)
{
    // Small editors show the design at the smallest scale; the column is the design's last
    // units, 0.77 points per panel unit.
    using app::panels::PanelFrame;
    // The cast drops the fraction, so the strip is at most a pixel narrower than the column and
    // doesn't reach into what lies left of it.
    const auto column = unsigned(app::panels::comp::kMeterColumnWidth * PanelFrame::kMinScale * 0.77 * scale);
    size_t differing = 0, all = 0;
    // Both pictures are read at coordinates taken from a's size, so the caller must have checked
    // that b has the same size.
    for (unsigned y = 0; y < a.height / 2; ++y)
        for (unsigned x = a.width - column; x < a.width; ++x, ++all) {
            int d = 0;
            // The largest of the red, green and blue differences decides; alpha is left out.
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])));
            // Differences up to 40 of 255 count as equal, so faint shading does not pass for a lit
            // meter.
            differing += d > 40;
        }
    return double(differing) / double(all);
}

TEST_F(Snapshot, DrawsTheDemoAtTheRequestedPixelSizeWithLitMeters)
{
    // Three seconds long because the silent run gives no --at and is drawn at its end, the same
    // moment as the demo's --at 3.
    const std::string silence = writeSilence("silence.wav", 3);
    const fs::path demo = dir_ / "demo.png";
    const fs::path quiet = dir_ / "quiet.png";
    auto res = run({"--at", "3", "--size", "300x180", "--scale", "1.5", "-o", demo.string()});
    ASSERT_EQ(res.exitCode, 0) << res.out;
    res = run({silence, "--size", "300x180", "--scale", "1.5", "-o", quiet.string()});
    ASSERT_EQ(res.exitCode, 0) << res.out;

    const Picture a = readPng(demo);
    const Picture b = readPng(quiet);
    // 300 x 180 points at 1.5 pixels per point give 450 x 270.
    EXPECT_EQ(a.width, 450u);
    EXPECT_EQ(a.height, 270u);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(b.height, a.height);
    EXPECT_GT(meterColumnDifference(a, b, 1.5), 0.05);
}

TEST_F(Snapshot, WritesEveryFrameUpToTheMoment)
{
    const fs::path frames = dir_ / "frames";
    const fs::path last = dir_ / "last.png";
    // At 120 frames a second, 0.05 s is exactly six frames. Without --scale the default of 2 turns
    // 120x70 points into 240x140 pixels.
    const auto res = run({"--at", "0.05", "--size", "120x70", "--frames", frames.string(), "-o", last.string()});
    ASSERT_EQ(res.exitCode, 0) << res.out;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(frames))
        names.push_back(entry.path().filename().string());
    // A directory iterator has no defined order; the zero-padded numbers make the text order the
    // frame order.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"frame-000001.png", "frame-000002.png", "frame-000003.png",
                                               "frame-000004.png", "frame-000005.png", "frame-000006.png"};
    EXPECT_EQ(names, expected);
    const Picture p = readPng(frames / "frame-000006.png");
    EXPECT_EQ(p.width, 240u);
    EXPECT_EQ(p.height, 140u);
    // The picture written with -o must equal the last frame byte for byte.
    EXPECT_EQ(p.rgba, readPng(last).rgba);
}

TEST_F(Snapshot, ShowsTheDockPageAskedForByName)
{
    const std::string silence = writeSilence("silence.wav", 0.5);
    // Each call overwrites the same file and returns its decoded content. The checks inside are
    // EXPECT because ASSERT can't be used in a function that returns a value.
    auto picture = [&](const std::vector<std::string>& extra) {
        const fs::path out = dir_ / "page.png";
        std::vector<std::string> args = {silence, "--size", "400x240", "--scale", "1", "-o", out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto res = run(args);
        EXPECT_EQ(res.exitCode, 0) << res.out;
        return readPng(out);
    };
    const Picture first = picture({});
    ASSERT_EQ(first.width, 400u);
    // Naming the first page must change nothing, and its case differs from the DYNAMICS the tool
    // lists.
    EXPECT_EQ(picture({"--page", "Dynamics"}).rgba, first.rgba);
    // Each other page changes the dock's cards and nothing above the dock.
    for (const char* name : {"shape", "OUTPUT", "de tector"}) {
        SCOPED_TRACE(name);
        const Picture p = picture({"--page", name});
        ASSERT_EQ(p.rgba.size(), first.rgba.size());
        // The height stands for "no difference found", so the EXPECT_LT below fails if the page
        // did not change the picture at all.
        size_t firstDiffering = first.height;
        for (unsigned y = 0; y < p.height && firstDiffering == first.height; ++y)
            for (unsigned x = 0; x < p.width; ++x)
                if (std::memcmp(p.at(x, y), first.at(x, y), 3) != 0) {
                    firstDiffering = y;
                    break;
                }
        EXPECT_GT(firstDiffering, first.height / 2);
        EXPECT_LT(firstDiffering, first.height);
    }
}

TEST_F(Snapshot, RefusesBadRequestsWithOneMessageAndNoPicture)
{
    const std::string input = writeSilence("short.wav", 0.2);
    const std::string tiny = writeSilence("tiny.wav", 0.005);  // less than one frame's 1/120 s
    // No samples at all, which must get the same message as a file that is merely too short.
    const std::string empty = writeSilence("empty.wav", 0);
    fs::create_directories(dir_ / "folder");
    const std::string output = (dir_ / "out.png").string();
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Row> rows = {
        {{"--size", "0x100"}, "--size needs"},
        {{"--size", "-5x100"}, "--size needs"},
        {{"--size", "nanx100"}, "--size needs"},
        {{"--size", "554"}, "--size needs"},
        {{"--size", "100000x100"}, "each side must be 1 to 8192"},
        {{"--size", "1x1", "--scale", "0.25"}, "each side must be 1 to 8192"},
        {{"--scale", "0"}, "--scale needs"},
        {{"--scale", "-2"}, "--scale needs"},
        {{"--scale", "nan"}, "--scale needs"},
        {{"--scale", "1e9"}, "--scale needs"},
        {{"--tempo", "0"}, "--tempo needs"},
        {{"--signature", "0/0"}, "--signature needs"},
        {{"--signature", "255/255"}, "--signature needs"},
        {{"--at", "5"}, "past the end of the input"},
        {{"--preset", "Nope"}, "unknown preset \"Nope\""},
        {{"--page", "Nope"}, "no page \"Nope\"; at 554x323 the pages are DYNAMICS, SHAPE, OUTPUT, DETECTOR"},
        {{"--page", "Shape", "--at", "0.02"}, "--page needs a moment of at least"},  // before the dock has pages
        {{"--page", "Nope", "-o", (dir_ / "new" / "out.png").string()}, "no page"},
        {{"--set", "Volume=3"}, "no parameter \"Volume\""},
        {{"--set", "Threshold=loud"}, "\"loud\" is not a value of Threshold"},
        {{"--set", "Threshold=nan"}, "\"nan\" is not a value of Threshold"},  // took the default
        {{tiny}, "shorter than one frame of the panel"},  // drew "at 0.008 s", past its end
        {{empty}, "shorter than one frame of the panel"},
        // Every argument is checked before the output's folder is made.
        {{"--preset", "Nope", "-o", (dir_ / "new" / "out.png").string()}, "unknown preset"},
        {{"--set", "Volume=3", "--frames", (dir_ / "frames").string()}, "no parameter"},
        {{(dir_ / "missing.wav").string()}, "missing.wav"},
        {{"-o", (dir_ / "short.wav" / "out.png").string()}, "not a folder this program can write into"},
        {{"-o", (dir_ / "folder").string()}, "is a folder"},
        {{"--frames", input}, "not a folder this program can write into"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        // The row's arguments come after these, so a row with its own -o relies on the later one
        // taking effect.
        std::vector<std::string> args = {"-o", output, input};
        // A row that is just a WAV path replaces the default input instead of adding a second one.
        if (r.args.size() == 1 && r.args[0].ends_with(".wav"))
            args.pop_back();
        args.insert(args.end(), r.args.begin(), r.args.end());
        const auto res = run(args);
        EXPECT_NE(res.exitCode, 0);
        EXPECT_NE(res.out.find(r.message), std::string::npos) << res.out;
        // One line is the message itself; a second is allowed only when the text points to --help.
        EXPECT_EQ(std::count(res.out.begin(), res.out.end(), '\n'), res.out.find("--help") == std::string::npos ? 1 : 2)
            << res.out;
        EXPECT_FALSE(fs::exists(output));
    }
    // Nothing but the inputs, the folder and the log is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_))
        ++entries;
    // Three WAV files, "folder" and stdout.txt make five; a "new" or "frames" folder made before
    // the arguments were checked would raise the count.
    EXPECT_EQ(entries, 5u);
}

}  // namespace
}  // namespace corvane::snapshot
