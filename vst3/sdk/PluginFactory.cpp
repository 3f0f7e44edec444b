/*
 * Answers a VST3 host's questions about which classes a module offers and creates them on request.
 * Records appended by registerClass are found by position for the class-info calls and by class id
 * in createInstance, so they must be registered before the host starts asking. The object's
 * lifetime hangs on refCount_, which starts at 1 for whoever constructed the factory; the release
 * that brings it to zero deletes the factory.
 */
#include "vst3/sdk/PluginFactory.h"

#include <cstring>

namespace corvane::vst3::sdk {

using namespace Steinberg;

namespace {

// ASCII and UTF-8 record texts to UTF-16, always terminated, cut to the field.
void widen(char16* out, size_t capacity, const char8* in)
{
    size_t o = 0;
    // Read as unsigned, because with a signed char a lead byte such as 0xE2 would be negative and
    // fail the comparisons below.
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    while (s && *s && o + 1 < capacity) {
        char32_t c = *s++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Keeps the lead byte's payload bits. For E2 82 AC, more is 2 and the mask 0x0F leaves 2;
        // the continuation bytes then make it 0x82 and 0x20AC.
        if (more)
            c &= 0x3Fu >> more;
        // A truncated sequence ends at the first byte that is not a continuation. The terminating
        // zero is such a byte, so the scan cannot run past it.
        for (; more > 0 && (*s & 0xC0) == 0x80; --more)
            c = (c << 6) | (*s++ & 0x3F);
        if (c >= 0x10000) {
            // A surrogate pair needs two units plus the terminator, so it is dropped whole rather
            // than split. With capacity 64 it fits at o = 61 but not at 62.
            if (o + 2 >= capacity)
                break;
            c -= 0x10000;
            out[o++] = static_cast<char16>(0xD800 + (c >> 10));
            out[o++] = static_cast<char16>(0xDC00 + (c & 0x3FF));
        } else {
            out[o++] = static_cast<char16>(c);
        }
    }
    out[o] = 0;
}

}  // namespace

PluginFactory::PluginFactory(const PFactoryInfo& info) : factoryInfo_(info) {}

PluginFactory::~PluginFactory() = default;

void PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context)
{
    classes_.push_back(Entry{info, create, context});
}

tresult PLUGIN_API PluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef()
{
    return ++refCount_;
}

uint32 PLUGIN_API PluginFactory::release()
{
    // The count is kept in a local because refCount_ no longer exists once the object is deleted.
    const uint32 left = --refCount_;
    if (left == 0)
        delete this;
    return left;
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = factoryInfo_;
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses()
{
    return static_cast<int32>(classes_.size());
}

const PluginFactory::Entry* PluginFactory::entry(int32 index) const
{
    // The sign is tested first, since -1 cast to size_t would be a huge value. The returned
    // pointer goes stale if registerClass later makes the vector reallocate.
    if (index < 0 || static_cast<size_t>(index) >= classes_.size())
        return nullptr;
    return &classes_[static_cast<size_t>(index)];
}

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const Entry* e = entry(index);
    if (!info)
        return kInvalidArgument;
    if (!e)
        return kInvalidArgument;
    *info = PClassInfo();
    std::memcpy(info->cid, e->info.cid, sizeof(TUID));
    info->cardinality = e->info.cardinality;
    std::memcpy(info->category, e->info.category, sizeof(info->category));
    std::memcpy(info->name, e->info.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const Entry* e = entry(index);
    if (!info || !e)
        return kInvalidArgument;
    *info = e->info;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const Entry* e = entry(index);
    if (!info || !e)
        return kInvalidArgument;
    *info = PClassInfoW();
    std::memcpy(info->cid, e->info.cid, sizeof(TUID));
    info->cardinality = e->info.cardinality;
    std::memcpy(info->category, e->info.category, sizeof(info->category));
    widen(info->name, PClassInfo::kNameSize, e->info.name);
    info->classFlags = e->info.classFlags;
    std::memcpy(info->subCategories, e->info.subCategories, sizeof(info->subCategories));
    widen(info->vendor, PClassInfoW::kVendorSize, e->info.vendor);
    widen(info->version, PClassInfoW::kVersionSize, e->info.version);
    widen(info->sdkVersion, PClassInfoW::kVersionSize, e->info.sdkVersion);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    // Ids are compared as raw 16-byte values, not as strings. If two records share an id, the one
    // registered first wins.
    for (const Entry& e : classes_) {
        if (std::memcmp(e.info.cid, cid, sizeof(TUID)) != 0)
            continue;
        FUnknown* instance = e.create ? e.create(e.context) : nullptr;
        if (!instance)
            return kOutOfMemory;
        // A successful query adds the caller's reference, so the release drops the one from
        // creation and leaves the caller as owner. After a failed query the same release lets the
        // unused instance go.
        const tresult result = instance->queryInterface(iid, obj);
        instance->release();
        if (result != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

// The host context is not needed: instances get theirs through initialize.
tresult PLUGIN_API PluginFactory::setHostContext(FUnknown*)
{
    return kResultOk;
}

}  // namespace corvane::vst3::sdk
