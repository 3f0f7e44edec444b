#include "tools/render/Render.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    corvane::render::Options options;
    std::string error;
    if (!corvane::render::parseOptions(args, options, error)) {
        std::fprintf(stderr, "corvane-render: %s\n(see corvane-render --help)\n", error.c_str());
        return 2;
    }
    return corvane::render::run(options);
}
