/*
 * Hands the command line to toolMain with this tool's parser, help and run functions.
 */
#include "tools/render/Render.h"

int main(int argc, char** argv)
{
    namespace tool = corvane::render;
    return corvane::render::toolMain<tool::Options>("corvane-render", argc, argv, tool::parseOptions, tool::helpText,
                                                    tool::run);
}
