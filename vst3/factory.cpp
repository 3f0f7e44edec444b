// The module's factory: one vendor record, one class record, one creation function.
#include "vst3/Ids.h"
#include "vst3/ZRVST3Effect.h"
#include "vst3/sdk/PluginFactory.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <cstring>
#include <mutex>

#ifndef CORVANE_VENDOR_URL
#define CORVANE_VENDOR_URL ""
#endif

namespace {

using namespace Steinberg;

std::mutex gFactoryLock;
corvane::vst3::sdk::PluginFactory* gFactory = nullptr;  // guarded by gFactoryLock

void copyText(char8* out, size_t capacity, const char* in)
{
    // strncpy writes no terminator when the text fills its limit, so the last byte is set by hand:
    // with a capacity of 64, a 70-character text keeps its first 63. The capacity must be at least
    // 1, since 0 would wrap around in the subtraction.
    std::strncpy(out, in, capacity - 1);
    out[capacity - 1] = 0;
}

const PClassInfo2& classInfo()
{
    // Built once, on the first call; the returned reference stays valid for later calls.
    static const PClassInfo2 info = [] {
        PClassInfo2 i;  // zeroed by its constructor
        // The class id is raw bytes that may include zeros, so it is copied whole rather than as
        // text.
        std::memcpy(i.cid, corvane::vst3::kCompressorProcessorUID.toTUID(), sizeof(TUID));
        i.cardinality = PClassInfo::kManyInstances;
        copyText(i.category, sizeof i.category, kVstAudioEffectClass);
        copyText(i.name, sizeof i.name, corvane::vst3::kPluginName);
        i.classFlags = 0;
        copyText(i.subCategories, sizeof i.subCategories, corvane::vst3::kSubCategories);
        copyText(i.vendor, sizeof i.vendor, corvane::vst3::kClassVendor);
        copyText(i.version, sizeof i.version, corvane::vst3::kPluginVersion);
        copyText(i.sdkVersion, sizeof i.sdkVersion, corvane::vst3::kSdkVersion);
        return i;
    }();
    return info;
}

// The module's pointer is cleared under the same lock GetPluginFactory takes, so a
// concurrent call never revives a factory the host's last release is destroying.
class CompressorFactory final : public corvane::vst3::sdk::PluginFactory {
public:
    using PluginFactory::PluginFactory;
    uint32 PLUGIN_API release() override
    {
        uint32 left;
        {
            std::lock_guard<std::mutex> lock(gFactoryLock);
            left = --refCount_;
            if (left == 0 && gFactory == this)
                gFactory = nullptr;
        }
        // The delete runs after the lock is dropped, and the count is read from the local copy
        // because the members are gone by then.
        if (left == 0)
            delete this;
        return left;
    }
};

}  // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gFactory) {
        // gFactory takes no reference of its own; each successful call gives the caller one to
        // release.
        gFactory->addRef();
        return gFactory;
    }
    PFactoryInfo info;  // zeroed by its constructor
    copyText(info.vendor, sizeof info.vendor, corvane::vst3::kFactoryVendor);
    copyText(info.url, sizeof info.url, CORVANE_VENDOR_URL);
    info.flags = PFactoryInfo::kUnicode;
    try {
        auto* factory = new CompressorFactory(info);
        factory->registerClass(classInfo(), &corvane::vst3::ZRVST3Effect::createInstance);
        // Published only once the class is registered, so an exception leaves the pointer null and
        // the next call starts afresh.
        gFactory = factory;
    } catch (...) {
        // Exceptions must not cross the C entry point, so the host gets null instead.
        return nullptr;
    }
    return gFactory;
}
