// The platform's font service, as the panel fonts need it: installed faces by PostScript
// name, the system's sans-serif by weight, and turning a face into a NanoVG font. One
// implementation per platform (view/linux/SystemFont.cpp: fontconfig and FreeType).
// Main thread, like everything that makes NanoVG fonts.
#pragma once

#include <memory>

struct NVGcontext;

namespace corvane::view::fonts {

class SystemFace;  // one opened face; defined by the platform
struct SystemFaceDelete {
    void operator()(SystemFace* face) const;
};
using SystemFacePtr = std::unique_ptr<SystemFace, SystemFaceDelete>;

enum class Weight { Regular, Semibold };

// The installed face with exactly this PostScript name, or null.
SystemFacePtr faceNamed(const char* postScriptName);
// The system's sans-serif at that weight, or null when no scalable face is installed.
SystemFacePtr systemFont(Weight weight);

// Creates the NanoVG font `name` from the face: from the in-memory font file rebuilt from
// its tables (faces of the "Avenir" families retuned to sit like the system font), else
// from the face's file. The NanoVG font id, or a negative value when neither worked.
int loadFace(NVGcontext* vg, const char* name, const SystemFace& face);

}  // namespace corvane::view::fonts
