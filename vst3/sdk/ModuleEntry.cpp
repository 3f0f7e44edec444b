// The Linux module entry and exit a host calls around GetPluginFactory: counted, so that
// nested loads of the same module balance. The last exit frees the caches of the libraries
// linked into the module (the host may unload it next, and load it again later); the handle
// is not used.
#include "pluginterfaces/base/fplatform.h"
#include "state/UserPresets.h"

#include <mutex>

namespace {

std::mutex gModuleLock;
int gModuleCount = 0;       // guarded by gModuleLock
void* gModuleHandle = nullptr;  // guarded by gModuleLock; recorded, never used

}  // namespace

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle)
{
    std::lock_guard<std::mutex> lock(gModuleLock);
    if (++gModuleCount == 1)
        gModuleHandle = sharedLibraryHandle;
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    std::lock_guard<std::mutex> lock(gModuleLock);
    if (gModuleCount == 0)
        return false;  // an exit without an entry
    if (--gModuleCount == 0) {
        gModuleHandle = nullptr;
        corvane::desktop::state::releasePresetOrderCaches();
    }
    return true;
}

}  // extern "C"
