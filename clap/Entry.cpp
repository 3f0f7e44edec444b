// The module's one export: clap_entry, with a factory of one plug-in.
#include "clap/ClapPlugin.h"

#include "compressor/CompressorEffect.h"

#include <clap/plugin-factory.h>

#include <cstring>
#include <new>

namespace {

using corvane::clapbinding::ClapPlugin;
using corvane::clapbinding::kDescriptor;

const clap_plugin* createPlugin(const clap_plugin_factory*, const clap_host* host, const char* id)
{
    // The null tests come first because strcmp and the version check dereference id and host.
    if (!host || !id || std::strcmp(id, kDescriptor.id) != 0 || !clap_version_is_compatible(host->clap_version))
        return nullptr;
    // Building the effect allocates and may throw, and an exception must not cross the C
    // interface, so any failure reaches the host as a null plug-in.
    try {
        return (new ClapPlugin(host, corvane::desktop::createEffect()))->plugin();
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_factory kFactory = {
    [](const clap_plugin_factory*) -> uint32_t { return 1; },
    [](const clap_plugin_factory*, uint32_t index) -> const clap_plugin_descriptor* {
        // Index 0 is the only valid one, matching the count of 1 above.
        return index == 0 ? &kDescriptor : nullptr;
    },
    createPlugin,
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) extern const clap_plugin_entry clap_entry = {
    CLAP_VERSION_INIT,
    [](const char*) { return true; },
    [] {},
    [](const char* id) -> const void* {
        // An unknown or null factory id gets null, which is how CLAP says a factory is not
        // offered.
        return id && !std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) ? &kFactory : nullptr;
    },
};

}
