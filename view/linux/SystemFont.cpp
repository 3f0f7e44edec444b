// Fonts on Linux: fontconfig finds the face, FreeType opens it and reads its tables.
#include "view/linux/SystemFace.h"

#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H

#include <nanovg.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvane::view::fonts {

namespace {

// Faces of these families are drawn at 95 % and on the system font's vertical metrics.
constexpr std::string_view kRetunedFamily = "Avenir";
// sfntData divides the font's units per em by this value.
constexpr double kRetunedGlyphScale = 0.95;

// These deleters hand each fontconfig object to its own destroy function, so the early returns
// below need no cleanup.
struct PatternDelete {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDelete {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDelete {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDelete>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDelete>;
using ObjectSet = std::unique_ptr<FcObjectSet, ObjectSetDelete>;

// The file name still belongs to the pattern, so the face is opened, and the path copied, while
// the pattern is alive. A pattern without an index means the first face of the file.
SystemFacePtr openMatch(const FcPattern* match)
{
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file)
        return nullptr;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    return SystemFace::open(reinterpret_cast<const char*>(file), index);
}

}  // namespace

void SystemFaceDelete::operator()(SystemFace* face) const
{
    // Deleting needs the complete SystemFace type, which the platform-neutral header only
    // declares.
    delete face;
}

// Takes over both handles; the destructor releases them.
SystemFace::SystemFace(FT_Library library, FT_Face face, std::string path)
    : library_(library), face_(face), path_(std::move(path))
{
}

SystemFace::~SystemFace()
{
    // The face goes first: FT_Done_FreeType also frees the faces its library still holds, which
    // would leave face_ dangling.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
}

SystemFacePtr SystemFace::open(const std::string& path, long index)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) {
        // No SystemFace owns the library yet, so it has to be released by hand.
        FT_Done_FreeType(library);
        return nullptr;
    }
    return SystemFacePtr(new SystemFace(library, face, path));
}

std::string SystemFace::familyName() const
{
    return face_->family_name ? face_->family_name : "";
}

std::string SystemFace::postScriptName() const
{
    const char* name = FT_Get_Postscript_Name(face_);
    return name ? name : "";
}

SystemFacePtr faceNamed(const char* postScriptName)
{
    // An empty name must not reach the comparison below, where it would equal the empty string
    // that postScriptName gives for a nameless face.
    if (!postScriptName || !*postScriptName)
        return nullptr;
    Pattern pattern(FcPatternCreate());
    // The listed patterns carry just these properties; openMatch needs the file and the index.
    ObjectSet objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, nullptr));
    if (!pattern || !objects)
        return nullptr;
    FcPatternAddString(pattern.get(), FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(postScriptName));
    // Listing returns matching fonts without substituting others, unlike the FcFontMatch call in
    // systemFont.
    FontSet fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts)
        return nullptr;
    // fontconfig compares these names loosely; the face must carry exactly this one.
    for (int i = 0; i < fonts->nfont; ++i) {
        // The name is read from the opened face itself. A face that does not match is closed at
        // the end of its turn.
        SystemFacePtr face = openMatch(fonts->fonts[i]);
        if (face && face->postScriptName() == postScriptName)
            return face;
    }
    return nullptr;
}

SystemFacePtr systemFont(Weight weight)
{
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return nullptr;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    const int fcWeight = weight == Weight::Semibold ? FC_WEIGHT_DEMIBOLD : FC_WEIGHT_REGULAR;
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, fcWeight);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // FcFontMatch expects a pattern that has been through both substitutions. This one applies the
    // configuration's rules, which turn the generic "sans-serif" into real families; the next
    // fills in defaults for what is still unset.
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return nullptr;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch)
        return nullptr;
    SystemFacePtr face = openMatch(match.get());
    // FcFontMatch returns the nearest font it has, which need not meet every wish in the pattern,
    // so scalability is checked on the face.
    if (!face || !FT_IS_SCALABLE(face->face()))
        return nullptr;
    return face;
}

std::vector<SfntTable> sfntTables(FT_Face face)
{
    std::vector<SfntTable> tables;
    FT_ULong count = 0;
    // With a null tag FreeType reports only the number of tables, and it returns an error for a
    // face that is not sfnt-based.
    if (!face || FT_Sfnt_Table_Info(face, 0, nullptr, &count) != 0)
        return tables;
    tables.reserve(count);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_ULong tag = 0;
        FT_ULong length = 0;
        if (FT_Sfnt_Table_Info(face, i, &tag, &length) != 0)
            continue;
        SfntTable table{uint32_t(tag), std::vector<uint8_t>(length)};
        // An empty table has no bytes to load and is kept as it is.
        if (length > 0 && FT_Load_Sfnt_Table(face, tag, 0, table.data.data(), &length) != 0)
            continue;
        tables.push_back(std::move(table));
    }
    return tables;
}

std::vector<uint8_t> sfntData(FT_Face face, const SystemMatch& match)
{
    std::vector<SfntTable> tables = sfntTables(face);
    if (tables.empty())
        return {};
    return sfntData(std::move(tables), match);
}

// FreeType's unscaled metrics (hhea, or OS/2 when hhea has none) over units per em: the
// values a font service reports at size 100, divided by 100, without pixel rounding.
SystemMatch systemMatch(const SystemFace& face)
{
    // Searching from position 0 only makes this a prefix test: "Avenir Next" passes, "My Avenir"
    // does not.
    if (face.familyName().rfind(kRetunedFamily, 0) != 0)
        return {};
    const SystemFacePtr system = systemFont(Weight::Regular);
    if (!system || system->face()->units_per_EM == 0)
        return {};
    const FT_Face s = system->face();
    // A double, so that the divisions below keep their fractions.
    const double em = s->units_per_EM;
    SystemMatch match;
    match.applies = true;
    match.scale = kRetunedGlyphScale;
    match.ascent = s->ascender / em;
    // FreeType's descender is normally negative: -200 at 1000 units per em gives 0.2.
    match.descent = -s->descender / em;
    // FreeType's height is the distance between baselines, so the gap is what ascent and descent
    // leave of it: 1200 - 900 - 200 = 100, or 0.1 at 1000 units per em.
    match.leading = (s->height - s->ascender + s->descender) / em;
    return match;
}

int loadFace(NVGcontext* vg, const char* name, const SystemFace& face)
{
    if (!vg || !name)
        return -1;
    // Retuning exists only in these rebuilt bytes; the file fallback at the end loads the face
    // with its own metrics.
    const std::vector<uint8_t> bytes = sfntData(face.face(), systemMatch(face));
    // A bare sfnt header is 12 bytes, so a usable file is longer. NanoVG takes the size as an int,
    // hence the upper limit.
    if (bytes.size() > 12 && bytes.size() <= size_t(INT_MAX)) {
        // NanoVG takes the block over and frees it with free().
        auto* block = static_cast<unsigned char*>(std::malloc(bytes.size()));
        if (block) {
            std::memcpy(block, bytes.data(), bytes.size());
            const int id = nvgCreateFontMem(vg, name, block, int(bytes.size()), 1);
            if (id >= 0)
                return id;
        }
    }
    // The low 16 bits pick the face in a collection; NanoVG knows no named instances.
    return nvgCreateFontAtIndex(vg, name, face.path().c_str(), int(face.face()->face_index & 0xFFFF));
}

}  // namespace corvane::view::fonts
