/*
 * Hands the command line and the tool's three functions to the shared toolMain.
 */
#include "tools/snapshot/Snapshot.h"

int main(int argc, char** argv)
{
    namespace tool = corvane::snapshot;
    return corvane::render::toolMain<tool::Options>("corvane-snapshot", argc, argv, tool::parseOptions, tool::helpText,
                                                    tool::run);
}
