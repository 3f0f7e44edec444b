/*
 * Wraps a plug-in library in two owning objects: Module keeps the shared library and its entry
 * open, and Plugin keeps one instance together with the host struct that instance calls back into.
 * Calls from the plug-in arrive through captureless lambdas, which find their object through
 * host_data or ctx and mostly just count or store what was asked. Parameter events travel the
 * other way: they are queued as raw bytes, read by the plug-in during process or flush, and
 * dropped afterwards. A Plugin keeps no reference to its Module, so the Module has to be destroyed
 * last.
 */
#include "tools/claphost/ClapHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace corvane::claphost {

// [SECTION] module

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and RTLD_LOCAL
    // keeps the library's symbols out of those loaded after it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(dlerror());
    auto* entry = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
    // The tests run in this order so that init is not called on an incompatible entry. A refused
    // init gets no matching deinit, just the dlclose.
    if (!entry || !clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str())) {
        dlclose(handle);
        return fail("no usable clap_entry");
    }
    // From here the Module owns both the handle and the initialised entry, so the early return
    // below runs deinit and dlclose through the destructor.
    std::unique_ptr<Module> module(new Module());
    module->handle_ = handle;
    module->entry_ = entry;
    module->factory_ = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!module->factory_)
        return fail("no plug-in factory");
    return module;
}

Module::~Module()
{
    // deinit is code inside the library, so it has to run before the library is unloaded.
    if (entry_)
        entry_->deinit();
    if (handle_)
        dlclose(handle_);
}

std::vector<const clap_plugin_descriptor*> Module::descriptors() const
{
    // The descriptors are the module's own data; the pointers must not be used once the Module is
    // gone.
    std::vector<const clap_plugin_descriptor*> out;
    const uint32_t count = factory_->get_plugin_count(factory_);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(factory_->get_plugin_descriptor(factory_, i));
    return out;
}

// [SECTION] streams

clap_istream MemoryStream::in() const
{
    clap_istream s{};
    // Reading advances position even though in() is const, so a second load from the same stream
    // goes on where the first stopped unless the caller resets position. The returned struct
    // points at this object, which must outlive it.
    s.ctx = const_cast<MemoryStream*>(this);
    s.read = [](const clap_istream* stream, void* buffer, uint64_t size) -> int64_t {
        auto* m = static_cast<MemoryStream*>(stream->ctx);
        if (m->fail)
            return -1;
        // The subtraction is unsigned, so position must not exceed bytes.size(). With 10 bytes,
        // chunk 4 and large requests, the calls return 4, 4, 2 and then 0.
        size_t n = std::min<size_t>(size, m->bytes.size() - m->position);
        if (m->chunk)
            n = std::min(n, m->chunk);
        if (n == 0)
            return 0;  // the end
        std::memcpy(buffer, m->bytes.data() + m->position, n);
        m->position += n;
        return static_cast<int64_t>(n);
    };
    return s;
}

clap_ostream MemoryStream::out()
{
    clap_ostream s{};
    s.ctx = this;
    s.write = [](const clap_ostream* stream, const void* buffer, uint64_t size) -> int64_t {
        auto* m = static_cast<MemoryStream*>(stream->ctx);
        if (m->fail)
            return -1;
        // With chunk set, a write may be partial: 10 bytes at chunk 4 store 4 and return 4, and
        // the plug-in has to offer the other 6 again.
        size_t n = m->chunk ? std::min<size_t>(size, m->chunk) : static_cast<size_t>(size);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        m->bytes.insert(m->bytes.end(), bytes, bytes + n);
        return static_cast<int64_t>(n);
    };
    return s;
}

// [SECTION] host

Plugin* Plugin::self(const clap_host* host)
{
    return static_cast<Plugin*>(host->host_data);
}

// The host struct and both event lists store this object's address, so the instance must stay
// where it was built.
Plugin::Plugin() : mainThread_(std::this_thread::get_id())
{
    // clear() keeps the capacity, so up to 64 KiB of queued records need no further allocation.
    pending_.reserve(64 * 1024);
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "corvane-claphost";
    host_.vendor = "Corvane Dezuv";
    host_.url = "";
    host_.version = "1";
    // Requests are counted but not carried out: a test reads the count and does the restart,
    // main-thread callback or flush itself.
    host_.request_restart = [](const clap_host* h) { ++self(h)->record_.restarts; };
    host_.request_process = [](const clap_host*) {};
    host_.request_callback = [](const clap_host* h) { ++self(h)->record_.callbacks; };
    host_.get_extension = [](const clap_host*, const char* id) -> const void* {
        // The tables are static and shared by all instances; self(h) picks the right one. Any
        // thread that isn't mainThread_ counts as the audio thread, so a process call made on the
        // main thread sees is_audio_thread answer false.
        static const clap_host_thread_check threadCheck = {
            [](const clap_host* h) { return std::this_thread::get_id() == self(h)->mainThread_; },
            [](const clap_host* h) { return std::this_thread::get_id() != self(h)->mainThread_; },
        };
        static const clap_host_latency latency = {[](const clap_host* h) { ++self(h)->record_.latencyChanged; }};
        static const clap_host_params params = {
            [](const clap_host* h, clap_param_rescan_flags) { ++self(h)->record_.rescans; },
            [](const clap_host*, clap_id, clap_param_clear_flags) {},
            [](const clap_host* h) { ++self(h)->record_.flushRequests; },
        };
        static const clap_host_state state = {[](const clap_host* h) { ++self(h)->record_.stateDirty; }};
        static const clap_host_timer_support timers = {
            [](const clap_host* h, uint32_t period, clap_id* id) {
                Plugin* p = self(h);
                if (!id)
                    return false;
                *id = p->nextTimer_++;
                p->timers_[*id] = period;
                // Starting the clock at registration puts the first firing a full period later.
                p->lastFired_[*id] = std::chrono::steady_clock::now();
                return true;
            },
            [](const clap_host* h, clap_id id) {
                Plugin* p = self(h);
                p->lastFired_.erase(id);
                return p->timers_.erase(id) == 1;
            },
        };
        static const clap_host_gui gui = {
            [](const clap_host*) {},
            [](const clap_host* h, uint32_t width, uint32_t height) {
                // The size is recorded and accepted, but the plug-in's set_size is not called from
                // here.
                self(h)->record_.resizeRequests.emplace_back(width, height);
                return true;
            },
            [](const clap_host*) { return true; },
            [](const clap_host*) { return true; },
            [](const clap_host*, bool) {},
        };
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
            return &timers;
        if (!std::strcmp(id, CLAP_EXT_GUI))
            return &gui;
        if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK))
            return &threadCheck;
        if (!std::strcmp(id, CLAP_EXT_LATENCY))
            return &latency;
        if (!std::strcmp(id, CLAP_EXT_PARAMS))
            return &params;
        if (!std::strcmp(id, CLAP_EXT_STATE))
            return &state;
        return nullptr;
    };

    inEvents_.ctx = this;
    inEvents_.size = [](const clap_input_events* list) {
        return static_cast<uint32_t>(static_cast<Plugin*>(list->ctx)->pendingOffsets_.size());
    };
    inEvents_.get = [](const clap_input_events* list, uint32_t index) -> const clap_event_header* {
        auto* p = static_cast<Plugin*>(list->ctx);
        if (index >= p->pendingOffsets_.size())
            return nullptr;
        return reinterpret_cast<const clap_event_header*>(p->pending_.data() + p->pendingOffsets_[index]);
    };
    outEvents_.ctx = this;
    outEvents_.try_push = [](const clap_output_events* list, const clap_event_header* event) {
        auto* p = static_cast<Plugin*>(list->ctx);
        // Each event is stored in a zeroed parameter-value record, cut to that size if longer. For
        // other event types just the header and leading bytes are meaningful, so check the same
        // index in outputTypes_ before reading the value.
        clap_event_param_value value{};
        std::memcpy(&value, event, std::min<size_t>(event->size, sizeof value));
        p->output_.push_back(value);
        p->outputTypes_.push_back(event->type);
        return true;
    };
    output_.reserve(1024);
    outputTypes_.reserve(1024);
}

std::unique_ptr<Plugin> Plugin::create(Module& module, std::string* error, const char* id)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const auto descriptors = module.descriptors();
    if (!id && descriptors.empty())
        return fail("no plug-in in the module");
    std::unique_ptr<Plugin> p(new Plugin());
    // An explicit id is passed on unchecked against the descriptors; an unknown one is left for
    // the factory to refuse.
    p->plugin_ = module.factory()->create_plugin(module.factory(), &p->host_, id ? id : descriptors[0]->id);
    if (!p->plugin_)
        return fail("create_plugin refused");
    if (!p->plugin_->init(p->plugin_)) {
        p->plugin_->destroy(p->plugin_);
        // Cleared so that the destructor does not destroy the instance a second time.
        p->plugin_ = nullptr;
        return fail("init refused");
    }
    // CLAP forbids get_extension before init, hence the position here. An absent extension leaves
    // a null pointer: latency() and pump() allow for that, while flush, the parameter calls, save
    // and load require theirs to exist.
    p->params_ = static_cast<const clap_plugin_params*>(p->extension(CLAP_EXT_PARAMS));
    p->state_ = static_cast<const clap_plugin_state*>(p->extension(CLAP_EXT_STATE));
    p->latency_ = static_cast<const clap_plugin_latency*>(p->extension(CLAP_EXT_LATENCY));
    p->ports_ = static_cast<const clap_plugin_audio_ports*>(p->extension(CLAP_EXT_AUDIO_PORTS));
    p->gui_ = static_cast<const clap_plugin_gui*>(p->extension(CLAP_EXT_GUI));
    p->timerSupport_ = static_cast<const clap_plugin_timer_support*>(p->extension(CLAP_EXT_TIMER_SUPPORT));
    return p;
}

Plugin::~Plugin()
{
    if (!plugin_)
        return;
    deactivate();
    plugin_->destroy(plugin_);
}

const void* Plugin::extension(const char* id) const
{
    return plugin_->get_extension(plugin_, id);
}

bool Plugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    if (active_)
        return false;
    active_ = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    // If start_processing refuses, the instance still counts as active and true is returned;
    // deactivate then skips stop_processing.
    processing_ = active_ && plugin_->start_processing(plugin_);
    return active_;
}

void Plugin::deactivate()
{
    // Undoes activate in reverse order. The flags make a repeated call, or one without activation,
    // do nothing.
    if (processing_)
        plugin_->stop_processing(plugin_);
    processing_ = false;
    if (active_)
        plugin_->deactivate(plugin_);
    active_ = false;
}

// [SECTION] events and processing

void Plugin::addRawEvent(const clap_event_header* header)
{
    const size_t at = pending_.size();
    // Sizes are rounded up to a multiple of 8 so that the next record starts aligned: 20 bytes
    // take 24, 24 stay 24. Offsets are kept instead of pointers because resize may move the
    // buffer.
    pending_.resize(at + ((header->size + 7) & ~size_t(7)));
    std::memcpy(pending_.data() + at, header, header->size);
    pendingOffsets_.push_back(at);
}

void Plugin::addEvent(clap_id id, uint32_t time, double value)
{
    clap_event_param_value e{};
    // Records reach the plug-in in the order they were added, without sorting, and CLAP expects
    // rising times, so add events in time order. The -1 fields below are wildcards: the value
    // applies to the whole parameter, not to one note.
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    addRawEvent(&e.header);
}

clap_process_status Plugin::process(const clap_process& process)
{
    // Output is cleared before the call, so it stays readable until the next process or flush.
    // Pending input is cleared afterwards, whatever the status and even if the caller supplied
    // another event list.
    output_.clear();
    outputTypes_.clear();
    const clap_process_status status = plugin_->process(plugin_, &process);
    pending_.clear();
    pendingOffsets_.clear();
    return status;
}

ProcessCall::ProcessCall(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                         const clap_input_events* inEvents, const clap_output_events* outEvents)
{
    input = {const_cast<float**>(in), nullptr, channels, 0, 0};
    output = {const_cast<float**>(out), nullptr, channels, 0, 0};
    // In CLAP, -1 means that no steady time is available.
    process.steady_time = -1;
    process.frames_count = frames;
    // These point into this same object, so a copied ProcessCall would refer to the buffers of the
    // original.
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = inEvents;
    process.out_events = outEvents;
}

clap_process_status Plugin::process(const float* const* in, float* const* out, uint32_t channels, uint32_t frames)
{
    const ProcessCall call(in, out, channels, frames, &inEvents_, &outEvents_);
    return process(call.process);
}

void Plugin::flush()
{
    output_.clear();
    outputTypes_.clear();
    params_->flush(plugin_, &inEvents_, &outEvents_);
    pending_.clear();
    pendingOffsets_.clear();
}

bool Plugin::pump(int ms, const std::function<bool()>& done)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done && done())
            return true;
        // Iterating over a copy keeps the loop valid when on_timer changes timers_. A timer
        // dropped during the pass is missing from lastFired_ and is skipped.
        const std::map<clap_id, uint32_t> due = timers_;  // a timer may register or drop others
        for (const auto& [id, period] : due) {
            const auto last = lastFired_.find(id);
            if (last == lastFired_.end() || Clock::now() - last->second < std::chrono::milliseconds(period))
                continue;
            // Set before on_timer, which may unregister this timer and invalidate the iterator.
            // The next period counts from the actual firing: with period 10, a timer due at 10 but
            // fired at 13 is next due at 23.
            last->second = Clock::now();
            if (timerSupport_)
                timerSupport_->on_timer(plugin_, id);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Catches a condition that became true during the last pass or sleep. With ms at 0 no timer
    // fires and this is the whole answer.
    return done && done();
}

// [SECTION] parameters and state

std::vector<clap_param_info> Plugin::parameterInfos() const
{
    std::vector<clap_param_info> out;
    const uint32_t count = params_->count(plugin_);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info info{};
        // Refused indices are left out, so a position in the result may differ from the plug-in's
        // own index.
        if (params_->get_info(plugin_, i, &info))
            out.push_back(info);
    }
    return out;
}

std::optional<double> Plugin::value(clap_id id) const
{
    double v = 0.0;
    if (!params_->get_value(plugin_, id, &v))
        return std::nullopt;
    return v;
}

std::optional<std::string> Plugin::text(clap_id id, double value) const
{
    char buffer[256];
    if (!params_->value_to_text(plugin_, id, value, buffer, sizeof buffer))
        return std::nullopt;
    return std::string(buffer);
}

std::optional<double> Plugin::parse(clap_id id, const std::string& text) const
{
    double v = 0.0;
    if (!params_->text_to_value(plugin_, id, text.c_str(), &v))
        return std::nullopt;
    return v;
}

uint32_t Plugin::latency() const
{
    // A plug-in without the extension reports 0, the same as one with no latency.
    return latency_ ? latency_->get(plugin_) : 0;
}

bool Plugin::save(std::vector<uint8_t>& bytes) const
{
    MemoryStream stream;
    const clap_ostream out = stream.out();
    if (!state_->save(plugin_, &out))
        return false;
    // The caller's bytes are replaced on success alone; after a refused save they are unchanged.
    bytes = std::move(stream.bytes);
    return true;
}

bool Plugin::load(const MemoryStream& stream)
{
    // Taking the stream itself lets a test set chunk or fail first and see how the plug-in copes
    // with short or failing reads.
    const clap_istream in = stream.in();
    return state_->load(plugin_, &in);
}

bool Plugin::load(const std::vector<uint8_t>& bytes)
{
    MemoryStream stream;
    stream.bytes = bytes;
    return load(stream);
}

}  // namespace corvane::claphost
