#include "tools/snapshot/Snapshot.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    corvane::snapshot::Options options;
    std::string error;
    if (!corvane::snapshot::parseOptions(args, options, error)) {
        std::fprintf(stderr, "corvane-snapshot: %s\n(see corvane-snapshot --help)\n", error.c_str());
        return 2;
    }
    return corvane::snapshot::run(options);
}
