// A small VST 3 host for tests, benchmarks and the offline renderer: loads a module the way a
// host does (dlopen, ModuleEntry, GetPluginFactory), creates and sets up one instance, and
// drives process() with parameter changes at chosen sample offsets. The host side offers
// IHostApplication, a recording IComponentHandler and an IRunLoop whose timers run on a
// virtual clock advanced by hand.
//
// Threads: everything here is main-thread except Plugin::process and the objects it hands to
// the plug-in (ParameterChanges, EventList), which belong to whichever thread drives process.
// ComponentHandler records under a mutex, so a plug-in calling it from the audio thread is
// still recorded (and can be caught by a test).
//
// Host objects are owned by their C++ owner, not by their reference count: addRef/release
// only count, so a test can check that the plug-in released what it took. Plugin keeps its
// host objects alive until the instance is gone.
//
// [SECTION] text
// [SECTION] reference counting
// [SECTION] memory stream
// [SECTION] run loop
// [SECTION] component handler
// [SECTION] host application
// [SECTION] parameter changes
// [SECTION] events
// [SECTION] module
// [SECTION] plug-in instance
#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::vst3host {

namespace sb = Steinberg;
namespace vst = Steinberg::Vst;

// [SECTION] text
std::string toUtf8(const vst::TChar* text);          // null-terminated UTF-16
std::u16string toUtf16(std::string_view text);       // UTF-8 in, invalid bytes become U+FFFD
// Copies into a String128 (127 code units and a terminator).
void copyString128(std::string_view utf8, vst::String128 out);
// A name as typed by a user compares equal to a title whatever its case and spaces.
std::string foldName(std::string_view text);

// [SECTION] reference counting
// Counts references without owning: the object's C++ owner decides its lifetime.
class RefCount {
public:
    sb::uint32 add() { return static_cast<sb::uint32>(++count_); }
    sb::uint32 drop() { return static_cast<sb::uint32>(--count_); }
    // References the plug-in still holds (the owner's own reference is not counted).
    int32_t held() const { return count_.load(); }

private:
    std::atomic<int32_t> count_{0};
};

// [SECTION] memory stream
// An in-memory IBStream. Reads past the end return what is there (possibly 0 bytes) with
// kResultOk, as the SDK's stream does; writes past the end fill the gap with zeros. Seeking
// before 0 is refused and leaves the position alone; seeking past the end is allowed.
class MemoryStream final : public sb::IBStream {
public:
    // Writes that would grow the stream past this are refused whole.
    static constexpr int64_t kMaxSize = int64_t(1) << 30;

    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void setBytes(std::vector<uint8_t> bytes);  // and rewinds
    int64_t position() const { return position_; }
    void rewind() { position_ = 0; }

    // Fault injection for state tests.
    void setReadChunk(int32_t maxBytesPerRead) { readChunk_ = maxBytesPerRead; }  // 0 = no limit
    void setFailReads(bool fail) { failReads_ = fail; }
    void setFailWrites(bool fail) { failWrites_ = fail; }
    int readCalls() const { return readCalls_; }
    int writeCalls() const { return writeCalls_; }

    sb::tresult PLUGIN_API read(void* buffer, sb::int32 numBytes, sb::int32* numBytesRead) override;
    sb::tresult PLUGIN_API write(void* buffer, sb::int32 numBytes, sb::int32* numBytesWritten) override;
    sb::tresult PLUGIN_API seek(sb::int64 pos, sb::int32 mode, sb::int64* result) override;
    sb::tresult PLUGIN_API tell(sb::int64* pos) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }
    int32_t heldReferences() const { return refs_.held(); }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
    int32_t readChunk_ = 0;
    bool failReads_ = false;
    bool failWrites_ = false;
    int readCalls_ = 0;
    int writeCalls_ = 0;
    RefCount refs_;
};

// [SECTION] run loop
// Steinberg::Linux::IRunLoop on a virtual clock: nothing fires until advance() is called.
class RunLoop final : public sb::Linux::IRunLoop {
public:
    // Moves the clock forward by ms, firing each timer at every multiple of its interval that
    // falls inside the step, in time order (registration order on ties). Timers registered or
    // removed by a callback take effect at once. Returns the number of firings.
    int advance(uint64_t ms);
    uint64_t nowMs() const { return nowMs_; }
    size_t timerCount() const { return timers_.size(); }
    size_t eventHandlerCount() const { return handlers_.size(); }
    // Calls every registered event handler once with its descriptor.
    void fireEventHandlers();

    sb::tresult PLUGIN_API registerEventHandler(sb::Linux::IEventHandler* handler,
                                                sb::Linux::FileDescriptor fd) override;
    sb::tresult PLUGIN_API unregisterEventHandler(sb::Linux::IEventHandler* handler) override;
    // An interval of 0 is refused (it would fire forever within one advance).
    sb::tresult PLUGIN_API registerTimer(sb::Linux::ITimerHandler* handler,
                                         sb::Linux::TimerInterval milliseconds) override;
    sb::tresult PLUGIN_API unregisterTimer(sb::Linux::ITimerHandler* handler) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }
    int32_t heldReferences() const { return refs_.held(); }

private:
    struct Timer {
        sb::Linux::ITimerHandler* handler;
        uint64_t intervalMs;
        uint64_t dueMs;
        uint64_t serial;  // registration order, for ties
    };
    struct Handler {
        sb::Linux::IEventHandler* handler;
        sb::Linux::FileDescriptor fd;
    };
    std::vector<Timer> timers_;
    std::vector<Handler> handlers_;
    uint64_t nowMs_ = 0;
    uint64_t serial_ = 0;
    RefCount refs_;
};

// [SECTION] component handler
// The host's context menu for one parameter, as IComponentHandler3 hands it out: prefilled
// with the host's items (tags from 100), each with a target of the host's own or none.
// popup() only records where it was asked to appear; a test chooses items with choose().
class ContextMenu final : public vst::IContextMenu, public vst::IContextMenuTarget {
public:
    ContextMenu(vst::ParamID id, const std::vector<std::string>& titles, bool targeted);
    ~ContextMenu();
    ContextMenu(const ContextMenu&) = delete;
    ContextMenu& operator=(const ContextMenu&) = delete;

    vst::ParamID param() const { return param_; }
    std::vector<std::string> titles() const;
    bool poppedUp() const { return popped_; }
    sb::UCoord popupX() const { return x_; }
    sb::UCoord popupY() const { return y_; }
    // Runs the item at index through its target, as the host does when the user picks it.
    bool choose(size_t index);
    // The host's own items that were run, by tag.
    const std::vector<sb::int32>& executed() const { return executed_; }

    sb::int32 PLUGIN_API getItemCount() override { return static_cast<sb::int32>(items_.size()); }
    sb::tresult PLUGIN_API getItem(sb::int32 index, Item& item, vst::IContextMenuTarget** target) override;
    sb::tresult PLUGIN_API addItem(const Item& item, vst::IContextMenuTarget* target) override;
    sb::tresult PLUGIN_API removeItem(const Item& item, vst::IContextMenuTarget* target) override;
    sb::tresult PLUGIN_API popup(sb::UCoord x, sb::UCoord y) override;
    sb::tresult PLUGIN_API executeMenuItem(sb::int32 tag) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }
    int32_t heldReferences() const { return refs_.held(); }

private:
    struct Entry {
        Item item;
        vst::IContextMenuTarget* target;  // referenced while in the menu
    };
    vst::ParamID param_;
    std::vector<Entry> items_;
    std::vector<sb::int32> executed_;
    bool popped_ = false;
    sb::UCoord x_ = 0, y_ = 0;
    RefCount refs_;
};

class ComponentHandler final : public vst::IComponentHandler, public vst::IComponentHandler3 {
public:
    enum class Kind { begin, perform, end, restart };
    struct Call {
        Kind kind;
        vst::ParamID id;        // 0 for restart
        vst::ParamValue value;  // perform only
        sb::int32 flags;        // restart only
        bool operator==(const Call&) const = default;
    };

    ~ComponentHandler();
    std::vector<Call> calls() const;
    void clear();
    // Number of restartComponent calls whose flags include all bits of mask.
    int restarts(sb::int32 mask) const;
    // Offers IComponentHandler3 with context menus holding these items (run through the
    // host's target when targeted, else by the host alone); without a call it is not offered.
    void offerContextMenus(std::vector<std::string> titles, bool targeted);
    // The menus made so far, oldest first.
    const std::vector<std::unique_ptr<ContextMenu>>& contextMenus() const { return menus_; }

    sb::tresult PLUGIN_API beginEdit(vst::ParamID id) override;
    sb::tresult PLUGIN_API performEdit(vst::ParamID id, vst::ParamValue valueNormalized) override;
    sb::tresult PLUGIN_API endEdit(vst::ParamID id) override;
    sb::tresult PLUGIN_API restartComponent(sb::int32 flags) override;
    vst::IContextMenu* PLUGIN_API createContextMenu(sb::IPlugView* plugView, const vst::ParamID* paramID) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }
    int32_t heldReferences() const { return refs_.held(); }

private:
    void record(Call call);

    mutable std::mutex lock_;
    std::vector<Call> calls_;  // guarded by lock_
    bool offersMenus_ = false;
    std::vector<std::string> menuTitles_;
    bool menuTargeted_ = false;
    std::vector<std::unique_ptr<ContextMenu>> menus_;
    RefCount refs_;
};

// [SECTION] host application
// The context passed to initialize(): IHostApplication, and IRunLoop through queryInterface
// unless offerRunLoop is false (for testing a plug-in's fallback without a run loop).
class HostApplication final : public vst::IHostApplication {
public:
    explicit HostApplication(RunLoop& runLoop, std::string name = "Corvane Host")
        : runLoop_(runLoop), name_(std::move(name)) {}
    void setOfferRunLoop(bool offer) { offerRunLoop_ = offer; }

    sb::tresult PLUGIN_API getName(vst::String128 name) override;
    // Creates nothing: a single-component plug-in needs no host messages.
    sb::tresult PLUGIN_API createInstance(sb::TUID cid, sb::TUID iid, void** obj) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }
    int32_t heldReferences() const { return refs_.held(); }

private:
    RunLoop& runLoop_;
    std::string name_;
    bool offerRunLoop_ = true;
    RefCount refs_;
};

// [SECTION] parameter changes
// Fixed capacity, reserved up front, so filling and reading them allocates nothing.
class ParamValueQueue final : public vst::IParamValueQueue {
public:
    explicit ParamValueQueue(int32_t maxPoints = 1024);

    void reset(vst::ParamID id);  // empties the queue and gives it an id
    // Host side: appends as given, in any order and with repeated offsets, so a test can hand
    // the plug-in exactly the queue it wants. False when full.
    bool append(sb::int32 sampleOffset, vst::ParamValue value);

    vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    sb::int32 PLUGIN_API getPointCount() override { return static_cast<sb::int32>(points_.size()); }
    sb::tresult PLUGIN_API getPoint(sb::int32 index, sb::int32& sampleOffset,
                                    vst::ParamValue& value) override;
    // Plug-in side: keeps the queue sorted by offset; a point at an offset already present
    // replaces that point's value. kResultFalse when full.
    sb::tresult PLUGIN_API addPoint(sb::int32 sampleOffset, vst::ParamValue value,
                                    sb::int32& index) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }

private:
    struct Point {
        sb::int32 offset;
        vst::ParamValue value;
    };
    vst::ParamID id_ = 0;
    size_t capacity_;
    std::vector<Point> points_;
    RefCount refs_;
};

class ParameterChanges final : public vst::IParameterChanges {
public:
    explicit ParameterChanges(int32_t maxQueues = 64, int32_t maxPointsPerQueue = 1024);

    void clear();
    // The queue for id, added at the end if new; null when every queue is taken.
    ParamValueQueue* queue(vst::ParamID id);
    // Appends one point to id's queue (see ParamValueQueue::append). False when full.
    bool add(vst::ParamID id, sb::int32 sampleOffset, vst::ParamValue value);
    // The last point's value for id, if any (for reading a plug-in's output changes).
    std::optional<vst::ParamValue> lastValue(vst::ParamID id);

    sb::int32 PLUGIN_API getParameterCount() override { return static_cast<sb::int32>(used_); }
    vst::IParamValueQueue* PLUGIN_API getParameterData(sb::int32 index) override;
    // Returns the existing queue when id already has one, as the SDK's container does.
    vst::IParamValueQueue* PLUGIN_API addParameterData(const vst::ParamID& id,
                                                       sb::int32& index) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }

private:
    std::vector<std::unique_ptr<ParamValueQueue>> queues_;  // fixed size; first used_ in use
    size_t used_ = 0;
    RefCount refs_;
};

// [SECTION] events
class EventList final : public vst::IEventList {
public:
    explicit EventList(int32_t maxEvents = 1024);

    void clear() { used_ = 0; }
    bool add(const vst::Event& event);
    // Convenience builders: channel, pitch, velocity 0..1.
    bool noteOn(sb::int32 sampleOffset, sb::int16 channel, sb::int16 pitch, float velocity);
    bool noteOff(sb::int32 sampleOffset, sb::int16 channel, sb::int16 pitch, float velocity = 0.0f);

    sb::int32 PLUGIN_API getEventCount() override { return static_cast<sb::int32>(used_); }
    sb::tresult PLUGIN_API getEvent(sb::int32 index, vst::Event& e) override;
    sb::tresult PLUGIN_API addEvent(vst::Event& e) override;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override;
    sb::uint32 PLUGIN_API addRef() override { return refs_.add(); }
    sb::uint32 PLUGIN_API release() override { return refs_.drop(); }

private:
    std::vector<vst::Event> events_;  // fixed size
    size_t used_ = 0;
    RefCount refs_;
};

// [SECTION] module
class Module {
public:
    struct ClassEntry {
        sb::TUID cid;
        std::string name;
        std::string category;
        sb::int32 cardinality;
    };

    // path: a ".vst3" bundle folder (the binary is Contents/x86_64-linux/<bundle name>.so) or
    // a shared object. Calls ModuleEntry (when exported) and GetPluginFactory. Null on
    // failure, with the reason in *error.
    static std::unique_ptr<Module> load(const std::string& path, std::string* error = nullptr);
    // The shared object a path names (the bundle rule above); the path itself otherwise.
    static std::string binaryPath(const std::string& path);

    ~Module();  // releases the factory, calls ModuleExit, unloads
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    sb::IPluginFactory* factory() const { return factory_; }
    const std::string& binary() const { return binary_; }
    void* symbol(const char* name) const;
    std::vector<ClassEntry> classes() const;

private:
    Module() = default;
    void* handle_ = nullptr;
    sb::IPluginFactory* factory_ = nullptr;
    bool entered_ = false;
    std::string binary_;
};

// [SECTION] plug-in instance
// One instance, with its host objects. Lifecycle follows the SDK's state order:
// create() initializes; start() sets up and activates; stop() deactivates; the destructor
// stops, terminates and releases. Plugin must not outlive its Module.
class Plugin {
public:
    // cid: the class to create; null picks the first "Audio Module Class".
    static std::unique_ptr<Plugin> create(Module& module, std::string* error = nullptr,
                                          const sb::TUID* cid = nullptr,
                                          bool offerRunLoop = true);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    vst::IComponent* component() const { return component_; }
    vst::IAudioProcessor* processor() const { return processor_; }
    vst::IEditController* controller() const { return controller_; }
    // True when the controller is a separate object (created from getControllerClassId).
    bool separateController() const { return separateController_; }

    HostApplication& host() { return *host_; }
    RunLoop& runLoop() { return *runLoop_; }
    ComponentHandler& handler() { return *handler_; }

    // setBusArrangements with one input and one output bus.
    sb::tresult setArrangement(vst::SpeakerArrangement input, vst::SpeakerArrangement output);
    // Arrangement (same in and out), setupProcessing, activates the first audio buses,
    // setActive(true), setProcessing(true). False when any step is refused; what went
    // through stays.
    bool start(double sampleRate, sb::int32 maxBlock,
               vst::SpeakerArrangement arrangement = vst::SpeakerArr::kStereo,
               sb::int32 sampleSize = vst::kSample32,
               sb::int32 processMode = vst::kRealtime);
    // setProcessing(false), setActive(false); harmless when not started.
    void stop();
    // stop(), detaches the component handler and terminates; the host objects stay for
    // inspection (timers left registered, references still held). The destructor does this
    // too and then releases the instance.
    void terminate();
    bool active() const { return active_; }
    double sampleRate() const { return sampleRate_; }
    sb::int32 maxBlock() const { return maxBlock_; }

    // One call of process(). Null channel arrays with a channel count > 0 are handed on as
    // such (buses present, no buffers); noBuses passes numInputs = numOutputs = 0.
    struct Block {
        const float* const* inputs = nullptr;
        sb::int32 inputChannels = 0;
        float* const* outputs = nullptr;
        sb::int32 outputChannels = 0;
        sb::int32 frames = 0;
        bool noBuses = false;
        sb::uint64 inputSilenceFlags = 0;
        // Null: the plug-in's own changes(), cleared after the call.
        ParameterChanges* inputChanges = nullptr;
        ParameterChanges* outputChanges = nullptr;
        EventList* events = nullptr;
        vst::ProcessContext* context = nullptr;
    };
    // [audio thread] Allocates nothing.
    sb::tresult process(const Block& block);
    // Same-width in/out with changes() and nothing else.
    sb::tresult process(const float* const* in, float* const* out, sb::int32 channels,
                        sb::int32 frames);
    // Pending changes for the next process call; cleared by it.
    ParameterChanges& changes() { return changes_; }
    sb::uint64 outputSilenceFlags() const { return outputSilenceFlags_; }

    // --- parameters (main thread) ---
    std::vector<vst::ParameterInfo> parameters() const;
    // By id (decimal digits) or by title, ignoring case and spaces ("dry gain" = "Dry Gain").
    std::optional<vst::ParamID> findParameter(std::string_view key) const;
    std::string title(vst::ParamID id) const;
    std::string valueText(vst::ParamID id, vst::ParamValue normalized) const;
    // Through the controller's getParamValueByString.
    std::optional<vst::ParamValue> parseValue(vst::ParamID id, std::string_view text) const;
    sb::int32 latency() const { return processor_ ? static_cast<sb::int32>(processor_->getLatencySamples()) : 0; }

    // --- state (main thread) ---
    bool saveState(std::vector<uint8_t>& bytes) const;  // component getState
    sb::tresult loadState(const std::vector<uint8_t>& bytes);  // component setState

private:
    Plugin();

    std::unique_ptr<RunLoop> runLoop_;
    std::unique_ptr<HostApplication> host_;
    std::unique_ptr<ComponentHandler> handler_;
    ParameterChanges changes_;
    vst::IComponent* component_ = nullptr;
    vst::IAudioProcessor* processor_ = nullptr;
    vst::IEditController* controller_ = nullptr;
    bool separateController_ = false;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    bool processing_ = false;
    double sampleRate_ = 0.0;
    sb::int32 maxBlock_ = 0;
    sb::int32 processMode_ = vst::kRealtime;
    sb::uint64 outputSilenceFlags_ = 0;
};

}  // namespace corvane::vst3host
