// corvane-snapshot: runs audio (a file or the built-in demo) through the compressor
// in-process and draws its panel as an open editor would have shown it at a chosen moment,
// into a PNG file, on the headless GL renderer.
#pragma once

#include "tools/render/Render.h"

#include <string>
#include <vector>

namespace corvane::snapshot {

struct Options : render::SharedOptions {
    double width = 554;  // view points
    double height = 323;
    double scale = 2;    // device pixels per point
    double at = -1;      // seconds into the audio; negative: its end
    double tempo = 120;
    int numerator = 4;
    int denominator = 4;
    std::string framesDir;  // empty: no frame files
    std::string page;       // a dock page by name; empty: the first
};

// Parses argv (without the program name). False with a message on a usage error.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string helpText();

// The whole tool but --help; returns the process exit code.
int run(const Options& options);

}  // namespace corvane::snapshot
