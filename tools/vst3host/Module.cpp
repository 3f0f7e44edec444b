// A plug-in module opened with dlopen: its entry and exit and its factory.
#include "tools/vst3host/Host.h"
#include "tools/vst3host/Interfaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace corvane::vst3host {

// Opens a plug-in's shared library, lists the classes of its factory and shuts it down again.
// binaryPath() maps a bundle directory to the library inside it and returns other paths unchanged;
// load() opens that file, runs the optional ModuleEntry and fetches the factory. The destructor
// undoes these steps in reverse.
std::string Module::binaryPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    while (!p.empty() && p.filename().empty())
        p = p.parent_path();  // trailing slash
    if (fs::is_directory(p, ec)) {
        fs::path so = p / "Contents" / "x86_64-linux" / p.stem();
        // Appending keeps dots in the stem: My.Plug.vst3 leads to My.Plug.so.
        so += ".so";
        return so.string();
    }
    return path;
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error)
{
    auto fail = [&](std::string why) -> std::unique_ptr<Module> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    // Each early return below destroys this object, and the destructor undoes just the steps
    // already recorded in its fields.
    std::unique_ptr<Module> module(new Module);
    module->binary_ = binaryPath(path);
    if (!std::filesystem::exists(module->binary_))
        return fail("no such module: " + module->binary_);
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the module's symbols out of the lookup for libraries loaded later.
    module->handle_ = dlopen(module->binary_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle_) {
        // dlerror() clears the message as it returns it, so it is called once and kept.
        const char* why = dlerror();
        return fail(why ? why : "dlopen failed");
    }
    using EntryFn = bool (*)(void*);
    using FactoryFn = sb::IPluginFactory* (*)();
    if (auto entry = reinterpret_cast<EntryFn>(module->symbol("ModuleEntry"))) {
        if (!entry(module->handle_))
            return fail("ModuleEntry failed");
        // Set only after a successful entry, so ModuleExit is not called for a module that has no
        // ModuleEntry or refused it.
        module->entered_ = true;
    }
    auto getFactory = reinterpret_cast<FactoryFn>(module->symbol("GetPluginFactory"));
    if (!getFactory)
        return fail("no GetPluginFactory in " + module->binary_);
    module->factory_ = getFactory();
    if (!module->factory_)
        return fail("GetPluginFactory returned none");
    return module;
}

// The factory's code lives in the library, so its release and ModuleExit must come before
// dlclose().
Module::~Module()
{
    if (factory_)
        factory_->release();
    if (entered_) {
        if (auto exitFn = reinterpret_cast<bool (*)()>(symbol("ModuleExit")))
            exitFn();
    }
    if (handle_)
        dlclose(handle_);
}

void* Module::symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

std::vector<Module::ClassEntry> Module::classes() const
{
    std::vector<ClassEntry> out;
    if (!factory_)
        return out;
    const sb::int32 n = factory_->countClasses();
    for (sb::int32 i = 0; i < n; ++i) {
        sb::PClassInfo info{};
        // Classes that give no info are skipped, so a position in the result may differ from the
        // factory's index.
        if (factory_->getClassInfo(i, &info) != sb::kResultOk)
            continue;
        ClassEntry e{};
        std::memcpy(e.cid, info.cid, sizeof(sb::TUID));
        // strnlen() stops at the array's size, in case a name fills it without a terminator.
        e.name.assign(info.name, strnlen(info.name, sizeof(info.name)));
        e.category.assign(info.category, strnlen(info.category, sizeof(info.category)));
        e.cardinality = info.cardinality;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace corvane::vst3host
