// The class identifier and the binding's own parameter tag, like the SDK samples' ids
// header. The class identifier is public: hosts store it in projects.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace corvane::vst3 {

// Bytes 81 54 DA 14 5D AF 4A 9C A3 F4 6B 10 47 E4 65 63, in this order.
static const Steinberg::FUID kCompressorProcessorUID(0x8154DA14, 0x5DAF4A9C, 0xA3F46B10, 0x47E46563);

constexpr Steinberg::Vst::ParamID kBypassId = 1000;

constexpr const char* kPluginName = "Corvane Dezuv: Compressor";
constexpr const char* kFactoryVendor = "Halvex LTD";
constexpr const char* kClassVendor = "Corvane Dezuv";
// The project's version, set in the top-level CMakeLists.txt.
constexpr const char* kPluginVersion = CORVANE_VERSION;
constexpr const char* kSdkVersion = "VST 3.8.1";
constexpr const char* kSubCategories = "Fx|Dynamics";

// The host needs project time, bar position, tempo, time signature and transport state.
constexpr Steinberg::uint32 kProcessContextNeeds = 0x4CC;

}  // namespace corvane::vst3
