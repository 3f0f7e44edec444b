/*
 * Builds the read-only table of 23 host parameters once and serves it by row and by address
 * through C entry points. On the first lookup, table() constructs a ParamTable, which copies
 * sixteen source rows, patches two of them, appends seven detector rows and then indexes the
 * result by address. The lookups hand out pointers into that static object, so callers must not
 * free them. sourceDefaultValue reads the source rows directly and does not need the built table.
 */
#include "effect/ParamTable.h"

#include "effect/GainLaw.h"

#include <algorithm>
#include <array>

namespace {

// The constant source rows, in address order. Style and Mix still carry the narrower
// ranges of the original three-style design; ParamTable widens them while copying.
// The last two rows (Shaper, Shaper Rate) are not host parameters: only the panel's
// default lookup for panel-local values reads them.
struct KestleCompressorParamRow {
    uint32_t address;
    const char* name;
    int32_t unit;
    float minValue;
    float maxValue;
    float defaultValue;
    // Number of names in valueList for the indexed rows, 0 for continuous ones. Indices start at
    // 0, so maxValue is stepCount - 1.
    int32_t stepCount;
    const char* valueList;
};

constexpr KestleCompressorParamRow KestleCompressorParamTable[] = {
    {0, "Threshold", ZRUnitDecibels, -60.0f, 0.0f, 0.0f, 0, nullptr},
    {1, "Ratio", ZRUnitRatio, 1.0f, 100.0f, 2.0f, 0, nullptr},
    {2, "Attack", ZRUnitMilliseconds, 0.005f, 250.0f, 10.0f, 0, nullptr},
    {3, "Release", ZRUnitMilliseconds, 5.0f, 2500.0f, 100.0f, 0, nullptr},
    {4, "Knee", ZRUnitDecibels, 0.0f, 72.0f, 6.0f, 0, nullptr},
    {5, "Makeup", ZRUnitDecibels, -24.0f, 24.0f, 0.0f, 0, nullptr},
    {6, "Mix", ZRUnitPercent, 0.0f, 100.0f, 100.0f, 0, nullptr},
    {7, "Input Gain", ZRUnitDecibels, -24.0f, 24.0f, 0.0f, 0, nullptr},
    {8, "Output Gain", ZRUnitDecibels, -24.0f, 24.0f, 0.0f, 0, nullptr},
    {9, "Range", ZRUnitDecibels, 0.0f, 60.0f, 60.0f, 0, nullptr},
    {10, "Hold", ZRUnitMilliseconds, 0.0f, 500.0f, 0.0f, 0, nullptr},
    {11, "Lookahead", ZRUnitMilliseconds, 0.0f, 20.0f, 0.0f, 0, nullptr},
    {12, "Style", ZRUnitIndexed, 0.0f, 2.0f, 0.0f, 3, "Clean,Classic,Punch"},
    {13, "Auto Release", ZRUnitIndexed, 0.0f, 1.0f, 0.0f, 2, "Off,On"},
    {14, "Auto Gain", ZRUnitIndexed, 0.0f, 1.0f, 0.0f, 2, "Off,On"},
    {15, "Dry Gain", ZRUnitDecibels, -60.0f, 36.0f, -60.0f, 0, nullptr},
    {16, "Shaper", ZRUnitIndexed, 0.0f, 3.0f, 0.0f, 4, "Off,Light,Medium,Strong"},
    {17, "Shaper Rate", ZRUnitIndexed, 0.0f, 6.0f, 2.0f, 7, "1/16,1/8,1/4,1/2,1,2,4"},
};

// Matched to the source rows by position, not by address, so an entry moved or inserted here must
// move in the source table too.
constexpr const char* kDawIdentifiers[16] = {
    "threshold", "ratio",     "attack", "release",   "knee",  "makeup",
    "mix",       "inputGain", "outputGain", "range", "hold",  "lookahead",
    "style",     "autoRelease", "autoGain", "dryGain",
};

// Leaves out source rows 16 and 17, so a lookup of those addresses in the built table finds
// nothing.
constexpr unsigned kCopiedRows = 16;
constexpr unsigned kRowCount = corvane::compressor::kParamRowCount;
constexpr unsigned kAddressCount = corvane::compressor::kAddressCount;

class ParamTable {
public:
    ParamTable()
    {
        for (unsigned i = 0; i < kCopiedRows; ++i) {
            const KestleCompressorParamRow& src = KestleCompressorParamTable[i];
            ZRCompressorParamInfo& row = rows_[i];
            row.address = src.address;
            row.dawIdentifier = kDawIdentifiers[i];
            row.name = src.name;
            row.unit = src.unit;
            row.minValue = src.minValue;
            row.maxValue = src.maxValue;
            row.defaultValue = src.defaultValue;
            row.stepCount = src.stepCount;
            row.valueList = src.valueList;
            // Ratio, Attack and Release, addresses 1 to 3, are the copied rows marked logarithmic;
            // the two detector frequencies carry the same mark below.
            row.logScale = (src.address >= 1 && src.address <= 3) ? 1 : 0;
            row.saved = 1;
            // maxValue, stepCount and valueList have to change together: eight names need indices
            // 0 to 7.
            if (src.address == corvane::compressor::kStyleId) {
                row.maxValue = 7.0f;
                row.stepCount = 8;
                row.valueList = "Clean,Classic,Punch,Vocal,Mastering,Bus,Opto,Pump";
            } else if (src.address == corvane::compressor::kMixId) {
                row.maxValue = 200.0f;
            }
        }

        // The last two values of a row are logScale and saved; Listen to Detector is the one row
        // not saved. The array size is fixed, so a forgotten row would be zero-filled, and its
        // address 0 would take over Threshold's entry in the index below.
        const ZRCompressorParamInfo detectorRows[kRowCount - kCopiedRows] = {
            {20, "detectorHighPass", "Detector High-Pass", ZRUnitIndexed, 0, 1, 0, 2, "Off,On", 0, 1},
            {21, "detectorHighPassFreq", "Detector High-Pass Freq", ZRUnitHertz, 20, 20000, 100, 0, nullptr, 1, 1},
            {22, "detectorLowPass", "Detector Low-Pass", ZRUnitIndexed, 0, 1, 0, 2, "Off,On", 0, 1},
            {23, "detectorLowPassFreq", "Detector Low-Pass Freq", ZRUnitHertz, 20, 20000, 8000, 0, nullptr, 1, 1},
            {24, "listenDetector", "Listen to Detector", ZRUnitIndexed, 0, 1, 0, 2, "Off,On", 0, 0},
            {25, "stereoLink", "Stereo Link", ZRUnitPercent, 0, 100, 100, 0, nullptr, 0, 1},
            {26, "detection", "Detection", ZRUnitIndexed, 0, 4, 0, 5,
             "Stereo,Mid,Side,Mid-biased,Side-biased", 0, 1},
        };
        std::copy(std::begin(detectorRows), std::end(detectorRows), rows_.begin() + kCopiedRows);

        // -1 marks an address without a row, such as the gap from 16 to 19.
        rowForAddress_.fill(-1);
        // Row addresses are used as indices unchecked, so kAddressCount must exceed the highest
        // one: 27 for address 26.
        for (unsigned i = 0; i < kRowCount; ++i)
            rowForAddress_[rows_[i].address] = static_cast<int32_t>(i);
    }

    const ZRCompressorParamInfo* at(unsigned row) const
    {
        return row < kRowCount ? &rows_[row] : nullptr;
    }

    const ZRCompressorParamInfo* forAddress(unsigned address) const
    {
        // The range test comes first because it guards the array access. Address 20 gives row 16,
        // while 17 is in range but holds -1 and gives null.
        if (address >= kAddressCount || rowForAddress_[address] < 0)
            return nullptr;
        return &rows_[static_cast<unsigned>(rowForAddress_[address])];
    }

private:
    std::array<ZRCompressorParamInfo, kRowCount> rows_{};
    std::array<int32_t, kAddressCount> rowForAddress_{};
};

// Function-local static: C++ guarantees a thread-safe one-time construction.
const ParamTable& table()
{
    static const ParamTable instance;
    return instance;
}

}  // namespace

namespace corvane::compressor {

float sourceDefaultValue(unsigned address)
{
    // Detector rows are not searched: 17 gives 2, but 21 gives 0 although its host row defaults to
    // 100.
    for (const KestleCompressorParamRow& row : KestleCompressorParamTable)
        if (row.address == address)
            return row.defaultValue;
    return 0.0f;
}

}  // namespace corvane::compressor

extern "C" {

int ZRCompressorParamCountGet(void)
{
    return static_cast<int>(kRowCount);
}

const ZRCompressorParamInfo* ZRCompressorParamInfoAt(unsigned row)
{
    return table().at(row);
}

const ZRCompressorParamInfo* ZRCompressorParamInfoForAddress(unsigned address)
{
    return table().forAddress(address);
}

void ZRCompressorStyleCurve(int style, float* ratioOut, float* kneeOut, float ratio, float knee)
{
    // For example, Vocal turns a 6 dB knee into 18 dB, and Pump turns a ratio of 2 into 4.
    const corvane::compressor::StyleCurve c = corvane::compressor::styleCurve(style, ratio, knee);
    if (ratioOut)
        *ratioOut = c.ratio;
    if (kneeOut)
        *kneeOut = c.kneeDb;
}

float ZRCompressorRatioInfinity(void)
{
    // Equals the top of the Ratio row, so the highest setting limits.
    return corvane::compressor::kRatioInfinity;
}

float ZRCompressorDryOffDb(void)
{
    // Equals both the minimum and the default of the Dry Gain row.
    return -60.0f;
}

}  // extern "C"
