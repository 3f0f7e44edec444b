/*
 * Checks system font lookup, the rebuilding of a face as an in-memory font file, the retuning of
 * an "Avenir" family and the loading of the panel's fonts. The tests compare what FreeType reports
 * for a face with what NanoVG measures once the face is loaded, using a context that draws
 * nothing. Each test that needs a context makes its own, so font ids and names do not carry over
 * between tests. The DejaVu Sans regular and bold faces must be installed.
 */
#include "tests/support/NoDrawing.h"
#include "view/fonts/PanelFonts.h"
#include "view/linux/SystemFace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nanovg.h>
#include FT_TRUETYPE_TABLES_H

namespace corvane::view {
namespace {

using fonts::SystemFacePtr;

using testsupport::NoDrawing;
using Context = testsupport::NoDrawingContext;

Context context()
{
    return Context(NoDrawing::create());
}

struct Measure {
    float advance = 0;
    float bounds[4] = {};
    float ascender = 0, descender = 0, lineHeight = 0;
};

// Font, size and alignment are context state that both queries below read, so all three are set on
// each call. Measuring from 0, 0 on the left baseline makes the bounds relative to the text's
// origin.
Measure measure(NVGcontext* vg, int font, float size, const char* text)
{
    Measure m;
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, size);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
    m.advance = nvgTextBounds(vg, 0, 0, text, nullptr, m.bounds);
    nvgTextMetrics(vg, &m.ascender, &m.descender, &m.lineHeight);
    return m;
}

constexpr char kSample[] = "Compressor -12.5 dB  Threshold 4:1";

// The in-memory file and the face's own file are the same font to FreeType and to NanoVG.
TEST(FontLoading, RebuiltFileMeasuresLikeTheFontFile)
{
    for (const char* name : {"DejaVuSans", "DejaVuSans-Bold"}) {
        SCOPED_TRACE(name);
        const SystemFacePtr face = fonts::faceNamed(name);
        ASSERT_TRUE(face);
        const std::vector<uint8_t> bytes = fonts::sfntData(face->face(), {});
        // An sfnt file starts with a 12-byte header, so anything longer has at least some table
        // directory after it.
        ASSERT_GT(bytes.size(), 12u);

        FT_Library library = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        FT_Face memory = nullptr;
        // FreeType does not copy the buffer: bytes must stay alive and unchanged until
        // FT_Done_Face.
        ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &memory), 0);
        const FT_Face file = face->face();
        EXPECT_STREQ(memory->family_name, file->family_name);
        EXPECT_STREQ(memory->style_name, file->style_name);
        EXPECT_STREQ(FT_Get_Postscript_Name(memory), name);
        EXPECT_EQ(memory->num_glyphs, file->num_glyphs);
        EXPECT_EQ(memory->units_per_EM, file->units_per_EM);
        EXPECT_EQ(memory->ascender, file->ascender);
        EXPECT_EQ(memory->descender, file->descender);
        // Unscaled loading gives advances and outlines in font units, so neither face needs a
        // pixel size and the comparison has no rounding.
        for (const char c : std::string("AgW5")) {
            ASSERT_EQ(FT_Load_Char(memory, FT_ULong(c), FT_LOAD_NO_SCALE), 0);
            const FT_Pos memoryAdvance = memory->glyph->advance.x;
            const short memoryPoints = memory->glyph->outline.n_points;
            ASSERT_EQ(FT_Load_Char(file, FT_ULong(c), FT_LOAD_NO_SCALE), 0);
            EXPECT_EQ(memoryAdvance, file->glyph->advance.x) << c;
            EXPECT_EQ(memoryPoints, file->glyph->outline.n_points) << c;
        }
        // The face goes first: FT_Done_FreeType also destroys the faces its library still holds,
        // so the other order would free this one twice.
        FT_Done_Face(memory);
        FT_Done_FreeType(library);

        const Context vg = context();
        ASSERT_TRUE(vg);
        const int fromFile = nvgCreateFont(vg.get(), "file", face->path().c_str());
        const int fromMemory = fonts::loadFace(vg.get(), "memory", *face);
        ASSERT_GE(fromFile, 0);
        ASSERT_GE(fromMemory, 0);
        for (const float size : {9.0f, 12.0f, 31.5f}) {
            SCOPED_TRACE(size);
            const Measure a = measure(vg.get(), fromFile, size, kSample);
            const Measure b = measure(vg.get(), fromMemory, size, kSample);
            // Guards the equalities below, which two fonts that both measured nothing would pass.
            EXPECT_GT(a.advance, size);
            // Exact equality is meant: the same font data at the same size goes through the same
            // arithmetic.
            EXPECT_EQ(a.advance, b.advance);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(a.bounds[i], b.bounds[i]);
            EXPECT_EQ(a.ascender, b.ascender);
            EXPECT_EQ(a.descender, b.descender);
            EXPECT_EQ(a.lineHeight, b.lineHeight);
        }
    }
}

// DejaVu Sans renamed into an "Avenir" family (every "DejaVu" in its names becomes
// "Avenir", the same length), written to a file and opened like any installed face.
TEST(FontLoading, AvenirFamilyIsRetunedOnTheSystemFont)
{
    const SystemFacePtr dejaVu = fonts::faceNamed("DejaVuSans");
    ASSERT_TRUE(dejaVu);
    std::vector<fonts::SfntTable> tables = fonts::sfntTables(dejaVu->face());
    for (fonts::SfntTable& table : tables) {
        // Only the names change. The outlines and advances stay DejaVu's, which the width ratio at
        // the end depends on.
        if (table.tag != fonts::sfntTag("name"))
            continue;
        const std::string from = "DejaVu", to = "Avenir";
        // The bound leaves room for the longer, two-byte form: six characters reach i + 11.
        for (size_t i = 0; i + 2 * from.size() <= table.data.size(); ++i) {
            // A name table can hold a string in one-byte form or in big-endian UTF-16, where "D"
            // is 00 44, so both are tried at each offset.
            bool ascii = true, utf16 = true;
            for (size_t k = 0; k < from.size(); ++k) {
                ascii = ascii && table.data[i + k] == uint8_t(from[k]);
                utf16 = utf16 && table.data[i + 2 * k] == 0 && table.data[i + 2 * k + 1] == uint8_t(from[k]);
            }
            // For a match at 100, the one-byte form writes 100 to 105 and UTF-16 writes 101, 103
            // and so on to 111, leaving the zero high bytes. Equal lengths keep the table's stored
            // offsets and lengths true.
            for (size_t k = 0; k < from.size() && (ascii || utf16); ++k)
                table.data[ascii ? i + k : i + 2 * k + 1] = uint8_t(to[k]);
        }
    }
    const std::vector<uint8_t> renamed = fonts::sfntData(tables, {});
    // The process id keeps test runs going on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path()
        / ("corvane-avenir-" + std::to_string(::getpid()) + ".ttf");
    // The stream is a temporary, so the file is flushed and closed before it is opened below.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(renamed.data()),
                                                std::streamsize(renamed.size()));
    const SystemFacePtr avenir = fonts::SystemFace::open(path.string(), 0);
    // Removed before the assertion, so a failure leaves no file behind. From here on the face has
    // to work without its path, loadFace below included.
    std::filesystem::remove(path);
    ASSERT_TRUE(avenir);
    EXPECT_EQ(avenir->familyName(), "Avenir Sans");

    const fonts::SystemMatch match = fonts::systemMatch(*avenir);
    const SystemFacePtr system = fonts::systemFont(fonts::Weight::Regular);
    ASSERT_TRUE(system);
    const FT_Face s = system->face();
    EXPECT_TRUE(match.applies);
    EXPECT_EQ(match.scale, 0.95);
    // The metrics are fractions of an em. FreeType's descender is negative below the baseline,
    // hence the changed sign; leading is what height has left over. Height 2400, ascender 1900 and
    // descender -400 would leave 100 units.
    EXPECT_DOUBLE_EQ(match.ascent, s->ascender / double(s->units_per_EM));
    EXPECT_DOUBLE_EQ(match.descent, -s->descender / double(s->units_per_EM));
    EXPECT_DOUBLE_EQ(match.leading, (s->height - s->ascender + s->descender) / double(s->units_per_EM));

    // NanoVG sizes text by ascender minus descender: the retuned face draws at that ratio.
    const Context vg = context();
    ASSERT_TRUE(vg);
    const int plain = fonts::loadFace(vg.get(), "plain", *dejaVu);
    const int retuned = fonts::loadFace(vg.get(), "retuned", *avenir);
    ASSERT_GE(plain, 0);
    ASSERT_GE(retuned, 0);
    const double units = 2156;  // lround(2048 / 0.95)
    // Advances in font units are the same in both faces, so the widths differ only by this
    // divisor. If the system font had DejaVu's own proportions, the ratio would be near 2048 /
    // 2156, about 0.95.
    const double expected = (dejaVu->face()->ascender - dejaVu->face()->descender)
        / double(std::lround(match.ascent * units) + std::lround(match.descent * units));
    // At a size this large, rounding is a small share of the width and stays within the tolerance.
    const Measure a = measure(vg.get(), plain, 1000, kSample);
    const Measure b = measure(vg.get(), retuned, 1000, kSample);
    EXPECT_NEAR(b.advance / a.advance, expected, 0.002);
}

TEST(FontLoading, FacesByPostScriptNameAreExact)
{
    struct Row {
        const char* name;
        bool found;
    };
    // Wrong case, a space for the missing separator, an unknown name and an empty one must all
    // give no face rather than a near match.
    for (const Row& row : {Row{"DejaVuSans", true}, Row{"DejaVuSans-Bold", true}, Row{"dejavusans", false},
                           Row{"DejaVu Sans", false}, Row{"NoSuchFace-Regular", false}, Row{"", false}}) {
        SCOPED_TRACE(row.name);
        const SystemFacePtr face = fonts::faceNamed(row.name);
        ASSERT_EQ(bool(face), row.found);
        if (face) {
            EXPECT_EQ(face->postScriptName(), row.name);
        }
    }
    EXPECT_FALSE(fonts::faceNamed(nullptr));
}

TEST(FontLoading, SystemFontRegularAndSemibold)
{
    const SystemFacePtr regular = fonts::systemFont(fonts::Weight::Regular);
    const SystemFacePtr semibold = fonts::systemFont(fonts::Weight::Semibold);
    ASSERT_TRUE(regular);
    ASSERT_TRUE(semibold);
    // The OS/2 weight class runs from 400 for regular to 700 for bold. A face without that table
    // counts as 0, which the Semibold check rejects.
    const auto weight = [](const fonts::SystemFace& face) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.face(), FT_SFNT_OS2));
        return os2 ? int(os2->usWeightClass) : 0;
    };
    // Limits rather than exact weights, since the installed fonts decide which face is found: a
    // medium 500 still passes as Regular and a bold 700 as Semibold.
    EXPECT_LE(weight(*regular), 500) << regular->postScriptName();
    EXPECT_GE(weight(*semibold), 600) << semibold->postScriptName();
    // Neither belongs to an "Avenir" family here, so neither is retuned.
    EXPECT_FALSE(fonts::systemMatch(*regular).applies);
}

TEST(FontLoading, PanelFontsWithTheSystemFallback)
{
    const Context vg = context();
    ASSERT_TRUE(vg);
    const PanelFonts fonts = loadPanelFonts(vg.get());
    EXPECT_GE(fonts.sans, 0);
    EXPECT_GE(fonts.sansBold, 0);
    EXPECT_GE(fonts.fallback, 0);
    // The fonts must also be found by name, under the same ids.
    EXPECT_EQ(nvgFindFont(vg.get(), "sans"), fonts.sans);
    EXPECT_EQ(nvgFindFont(vg.get(), "sans-bold"), fonts.sansBold);
    EXPECT_EQ(nvgFindFont(vg.get(), "zr-system-fallback"), fonts.fallback);
    EXPECT_NE(fonts.sans, fonts.fallback);
    EXPECT_NE(fonts.sansBold, fonts.fallback);
    const Measure regular = measure(vg.get(), fonts.sans, 12, kSample);
    const Measure bold = measure(vg.get(), fonts.sansBold, 12, kSample);
    EXPECT_GT(regular.advance, 12);
    // Bold text runs wider, so this fails if both names were given the same face.
    EXPECT_GT(bold.advance, regular.advance);

    // A second call keeps the fonts the context has and adds none.
    const PanelFonts again = loadPanelFonts(vg.get());
    EXPECT_EQ(again.sans, fonts.sans);
    EXPECT_EQ(again.sansBold, fonts.sansBold);
    EXPECT_EQ(again.fallback, fonts.fallback);
    const SystemFacePtr face = fonts::faceNamed("DejaVuSans");
    ASSERT_TRUE(face);
    // NanoVG numbers fonts from 0 in the order they are added. The three panel fonts take 0 to 2,
    // so 3 shows that the second call added none; one extra font would make it 4.
    EXPECT_EQ(fonts::loadFace(vg.get(), "probe", *face), 3);
}

TEST(FontLoading, MissingPiecesLoadNothing)
{
    EXPECT_EQ(loadPanelFonts(nullptr).sans, -1);
    const Context vg = context();
    ASSERT_TRUE(vg);
    EXPECT_LT(loadFont(vg.get(), "sans", nullptr), 0);
    // Only loadFont has run on this context, and its failure must not leave a fallback font
    // behind.
    EXPECT_LT(nvgFindFont(vg.get(), "zr-system-fallback"), 0);

    // A face FreeType opens but that has no sfnt tables and that NanoVG cannot read either.
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("corvane-bitmap-" + std::to_string(::getpid()) + ".bdf");
    std::ofstream(path) << "STARTFONT 2.1\nFONT -x-test-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                           "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nCHARS 1\nSTARTCHAR A\nENCODING 65\n"
                           "SWIDTH 500 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
                           "FF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n";
    const SystemFacePtr bitmap = fonts::SystemFace::open(path.string(), 0);
    // The face has to open, or the failures below would prove nothing about its missing tables.
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(fonts::sfntTables(bitmap->face()).empty());
    EXPECT_LT(fonts::loadFace(vg.get(), "bitmap", *bitmap), 0);
    // A failed load must not leave its name registered.
    EXPECT_LT(nvgFindFont(vg.get(), "bitmap"), 0);
    // The file stays until now so that loadFace fails on its content and not on a missing path.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace corvane::view
