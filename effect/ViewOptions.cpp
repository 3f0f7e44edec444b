/*
 * Looks up the display-option rows for a view kind in a constant table with static storage, so the
 * returned pointer stays valid while the module is loaded.
 */
#include "effect/ViewOptions.h"

namespace {

// The frame rate comes last on purpose: the frame-rate choice sits at the end of the view menu.
constexpr ZRViewOptionRow kCompressorViewOptions[] = {
    {ZRViewSplitLR, "splitLR", "Split L / R", 0, {nullptr, nullptr, nullptr, nullptr}, 0.0f},
    {ZRViewHistory, "viewHistory", "History", 4, {"2 s", "5 s", "10 s", "20 s"}, 1.0f},
    {ZRViewMeters, "viewMeters", "Meters", 3, {"Fast", "Normal", "Slow", nullptr}, 1.0f},
    {ZRViewPeakHold, "viewPeakHold", "Peak Hold", 0, {nullptr, nullptr, nullptr, nullptr}, 1.0f},
    {ZRViewBeatGrid, "viewBeatGrid", "Grid", 4, {"Auto", "Bars", "Beats", "Off"}, 0.0f},
    {ZRViewBeatSource, "viewBeatSource", "Grid Source", 3, {"Auto", "Host", "MIDI Clock", nullptr}, 0.0f},
    {ZRViewFrameRate, "viewFrameRate", "Frame Rate", 2, {"Full", "Economy (60 Hz)", nullptr, nullptr}, 0.0f},
};

}  // namespace

extern "C" const ZRViewOptionRow* ZRViewOptions(int kind, int* count)
{
    // This mapping has to come before the lookup: kind 7 becomes 2, which has no rows here, so the
    // caller gets null and a count of 0. Negative kinds end the same way.
    if (kind > 3)
        kind = 2;
    if (kind == 0) {
        // The count follows the array's size, so a new row needs no other change here.
        if (count)
            *count = static_cast<int>(sizeof(kCompressorViewOptions) / sizeof(kCompressorViewOptions[0]));
        return kCompressorViewOptions;
    }
    if (count)
        *count = 0;
    return nullptr;
}
