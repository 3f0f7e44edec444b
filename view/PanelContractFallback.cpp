// The panel contract's shared functions for a build without the panel framework: the
// default size and background colours, and panels that report no anchors and no preset
// field. Built only while panels/ provides none of its own.
#include "panels/PanelContract.h"

extern "C" {

const ZRPanelSize ZRPanelDefaultSize = {554.4, 323.4};

void ZRPanelBackgroundColors(float top[3], float bottom[3])
{
    static const float kTop[3] = {24, 33, 56}, kBottom[3] = {8, 12, 22};
    for (int i = 0; i < 3; ++i) {
        top[i] = kTop[i] / 255.0f;
        bottom[i] = kBottom[i] / 255.0f;
    }
}

int ZRPanelMenuAnchorCount(void*) { return 0; }

const char* ZRPanelMenuAnchorInfo(void*, int, float*, float*, float*, float*, int*, int*) { return nullptr; }

const char* ZRPanelMenuAnchorItem(void*, int, int) { return nullptr; }

void ZRPanelMenuChoose(void*, const char*, int) {}

int ZRPanelPresetRect(void*, float*, float*, float*, float*) { return 0; }

}  // extern "C"
