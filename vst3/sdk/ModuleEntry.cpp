// The Linux module entry and exit a host calls around GetPluginFactory: counted, so that
// nested loads of the same module balance. The module has no initialisers or terminators of
// its own and does not use the handle.
#include "pluginterfaces/base/fplatform.h"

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
    if (--gModuleCount == 0)
        gModuleHandle = nullptr;
    return true;
}

}  // extern "C"
