// A VST 3 module around the editor test effect: the real binding and editor, a panel that
// is simple to click. Its class id differs from the compressor's.
#include "tests/view/EditorTestEffect.h"
#include "vst3/ZRVST3Effect.h"
#include "vst3/sdk/PluginFactory.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace {

using namespace Steinberg;

const FUID kEditorTestUID(0x5A1C0DE5, 0x0B1E4ED1, 0x70A5E571, 0x11223344);

FUnknown* createInstance(void*)
{
    try {
        return static_cast<Vst::IAudioProcessor*>(
            new corvane::vst3::ZRVST3Effect(std::make_unique<corvane::viewtest::EditorTestEffect>()));
    } catch (...) {
        return nullptr;
    }
}

std::mutex gLock;

}  // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    std::lock_guard<std::mutex> lock(gLock);
    PFactoryInfo info;
    std::strcpy(info.vendor, "Corvane Tests");
    info.flags = PFactoryInfo::kUnicode;
    auto* factory = new corvane::vst3::sdk::PluginFactory(info);
    PClassInfo2 c;
    std::memcpy(c.cid, kEditorTestUID.toTUID(), sizeof(TUID));
    c.cardinality = PClassInfo::kManyInstances;
    std::strcpy(c.category, kVstAudioEffectClass);
    std::strcpy(c.name, "Editor Test");
    std::strcpy(c.subCategories, "Fx");
    std::strcpy(c.version, "1.0.0");
    std::strcpy(c.sdkVersion, "VST 3.8.1");
    factory->registerClass(c, &createInstance);
    return factory;
}
