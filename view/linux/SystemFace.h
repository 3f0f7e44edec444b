// A face opened with FreeType from a file fontconfig found. Its own FreeType library
// instance, so a face never shares FreeType state with another.
#pragma once

#include "view/fonts/SfntData.h"
#include "view/fonts/SystemFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

namespace corvane::view::fonts {

class SystemFace {
public:
    // `index` as fontconfig gives it: the face in a collection, a named instance above bit 16.
    static SystemFacePtr open(const std::string& path, long index);
    ~SystemFace();
    SystemFace(const SystemFace&) = delete;
    SystemFace& operator=(const SystemFace&) = delete;

    FT_Face face() const { return face_; }
    const std::string& path() const { return path_; }
    std::string familyName() const;
    std::string postScriptName() const;  // empty when the face has none

private:
    SystemFace(FT_Library library, FT_Face face, std::string path);

    FT_Library library_;
    FT_Face face_;
    std::string path_;
};

// Every table of the face by tag, in the face's order; tables that cannot be read are left
// out. Empty for faces that are not sfnt-based.
std::vector<SfntTable> sfntTables(FT_Face face);

// The in-memory font file of the face (see sfntData in view/fonts/SfntData.h).
std::vector<uint8_t> sfntData(FT_Face face, const SystemMatch& match);

// The system font's vertical metrics per unit of font size, with the 0.95 glyph scale;
// applies only when `face` belongs to an "Avenir" family and a system font is installed.
SystemMatch systemMatch(const SystemFace& face);

}  // namespace corvane::view::fonts
