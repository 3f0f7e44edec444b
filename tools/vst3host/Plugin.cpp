// One plug-in instance: component and controller, their connection, state, processing.
#include "tools/vst3host/Host.h"
#include "tools/vst3host/Interfaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace corvane::vst3host {

// Builds a plug-in from a module's factory and drives it through its life: create, start, process,
// stop, terminate. The component, processor and controller are held as counted references that the
// destructor releases, while the flags for initialized, active and processing record how far each
// stage got, so that teardown undoes just those steps. A controller may be the component itself or
// a separate object, and separateController_ decides whether component state has to be copied to
// it. Parameter look-ups go to the controller, audio goes to the processor, and input changes
// collect in changes_ until a block consumes them.
Plugin::Plugin()
    : runLoop_(std::make_unique<RunLoop>()),
      host_(std::make_unique<HostApplication>(*runLoop_)),
      handler_(std::make_unique<ComponentHandler>())
{
}

std::unique_ptr<Plugin> Plugin::create(Module& module, std::string* error, const sb::TUID* cid,
                                       bool offerRunLoop)
{
    // Every failure leaves through here. Once the local plugin exists, returning null destroys it,
    // and its destructor terminates and releases whatever had been obtained by then.
    auto fail = [&](std::string why) -> std::unique_ptr<Plugin> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    sb::IPluginFactory* factory = module.factory();
    if (!factory)
        return fail("module has no factory");
    sb::TUID chosen{};
    if (cid) {
        std::memcpy(chosen, *cid, sizeof(sb::TUID));
    } else {
        bool found = false;
        // Without an explicit class id, the first audio effect class in the module's own order is
        // taken.
        for (const Module::ClassEntry& e : module.classes()) {
            if (e.category == kVstAudioEffectClass) {
                std::memcpy(chosen, e.cid, sizeof(sb::TUID));
                found = true;
                break;
            }
        }
        if (!found)
            return fail("module has no \"Audio Module Class\"");
    }

    std::unique_ptr<Plugin> plugin(new Plugin);
    plugin->host_->setOfferRunLoop(offerRunLoop);
    void* obj = nullptr;
    if (factory->createInstance(chosen, vst::IComponent_iid, &obj) != sb::kResultOk || !obj)
        return fail("createInstance failed");
    plugin->component_ = static_cast<vst::IComponent*>(obj);
    if (plugin->component_->initialize(static_cast<vst::IHostApplication*>(plugin->host_.get())) !=
        sb::kResultOk)
        return fail("IComponent::initialize failed");
    // Set only after initialize succeeds, so terminate() does not call the component's terminate
    // for a failed start.
    plugin->componentInitialized_ = true;

    // obj still holds the component pointer. Clearing it keeps a call that reports success without
    // writing a result from passing the null check.
    obj = nullptr;
    if (plugin->component_->queryInterface(vst::IAudioProcessor_iid, &obj) != sb::kResultOk || !obj)
        return fail("no IAudioProcessor");
    plugin->processor_ = static_cast<vst::IAudioProcessor*>(obj);

    obj = nullptr;
    // A component that answers for the controller interface is both in one object. It has been
    // initialized already, so controllerInitialized_ stays false and terminate() ends that object
    // once, not twice.
    if (plugin->component_->queryInterface(vst::IEditController_iid, &obj) == sb::kResultOk && obj) {
        plugin->controller_ = static_cast<vst::IEditController*>(obj);
    } else {
        sb::TUID controllerCid{};
        if (plugin->component_->getControllerClassId(controllerCid) != sb::kResultOk)
            return fail("no edit controller");
        obj = nullptr;
        if (factory->createInstance(controllerCid, vst::IEditController_iid, &obj) != sb::kResultOk ||
            !obj)
            return fail("controller createInstance failed");
        plugin->controller_ = static_cast<vst::IEditController*>(obj);
        plugin->separateController_ = true;
        if (plugin->controller_->initialize(static_cast<vst::IHostApplication*>(plugin->host_.get())) !=
            sb::kResultOk)
            return fail("IEditController::initialize failed");
        plugin->controllerInitialized_ = true;
        // Hand the component's state over, as a host does for split plug-ins.
        MemoryStream stream;
        if (plugin->component_->getState(&stream) == sb::kResultOk) {
            // The controller has to read the state from its beginning, not from where the
            // component finished writing.
            stream.rewind();
            plugin->controller_->setComponentState(&stream);
        }
    }
    // Applies to both kinds of controller, and only after initialization. The handler belongs to
    // this Plugin, which is why terminate() takes it back.
    plugin->controller_->setComponentHandler(plugin->handler_.get());
    return plugin;
}

Plugin::~Plugin()
{
    // Terminate before dropping the references, since it calls into these objects. The host,
    // handler and run loop are members, so they are still alive while the releases below run.
    terminate();
    if (controller_)
        controller_->release();
    if (processor_)
        processor_->release();
    if (component_)
        component_->release();
}

// May be called early and again by the destructor: with the flags cleared, the second call finds
// nothing to undo. It keeps the interface pointers, which only the destructor releases.
void Plugin::terminate()
{
    // Processing and activation must end before the objects are terminated.
    stop();
    if (controller_ && (componentInitialized_ || controllerInitialized_))
        controller_->setComponentHandler(nullptr);
    if (controller_ && controllerInitialized_)
        controller_->terminate();
    if (component_ && componentInitialized_)
        component_->terminate();
    componentInitialized_ = controllerInitialized_ = false;
}

sb::tresult Plugin::setArrangement(vst::SpeakerArrangement input, vst::SpeakerArrangement output)
{
    if (!processor_)
        return sb::kNotInitialized;
    // Describes exactly one input and one output bus to the plug-in.
    return processor_->setBusArrangements(&input, 1, &output, 1);
}

bool Plugin::start(double sampleRate, sb::int32 maxBlock, vst::SpeakerArrangement arrangement,
                   sb::int32 sampleSize, sb::int32 processMode)
{
    if (!processor_ || !component_)
        return false;
    // VST3 allows bus arrangements and processing setup to change only while the component is
    // inactive, so a restart has to shut down first.
    stop();
    if (setArrangement(arrangement, arrangement) != sb::kResultTrue)
        return false;
    vst::ProcessSetup setup{processMode, sampleSize, maxBlock, sampleRate};
    if (processor_->setupProcessing(setup) != sb::kResultOk)
        return false;
    sampleRate_ = sampleRate;
    maxBlock_ = maxBlock;
    processMode_ = processMode;
    // Only the first audio bus in each direction is activated, and only where there is one; an
    // instrument, for example, may have no audio input.
    if (component_->getBusCount(vst::kAudio, vst::kInput) > 0)
        component_->activateBus(vst::kAudio, vst::kInput, 0, true);
    if (component_->getBusCount(vst::kAudio, vst::kOutput) > 0)
        component_->activateBus(vst::kAudio, vst::kOutput, 0, true);
    if (component_->setActive(true) != sb::kResultOk)
        return false;
    // Recorded before setProcessing is tried. If that call fails, start() returns false with the
    // component still active, and the next stop() or the destructor deactivates it.
    active_ = true;
    // Hosts ignore kNotImplemented here; the SDK's base answers it.
    const sb::tresult r = processor_->setProcessing(true);
    if (r != sb::kResultOk && r != sb::kNotImplemented)
        return false;
    processing_ = true;
    return true;
}

// Undoes start() in reverse order: processing ends before the component goes inactive. The flags
// make repeated calls harmless and let this clean up after a start that got only halfway.
void Plugin::stop()
{
    if (processing_ && processor_)
        processor_->setProcessing(false);
    processing_ = false;
    if (active_ && component_)
        component_->setActive(false);
    active_ = false;
}

sb::tresult Plugin::process(const Block& block)
{
    if (!processor_)
        return sb::kNotInitialized;
    vst::AudioBusBuffers input{};
    vst::AudioBusBuffers output{};
    input.numChannels = block.inputChannels;
    input.silenceFlags = block.inputSilenceFlags;
    // The interface has no const input buffers; plug-ins do not write them.
    input.channelBuffers32 = const_cast<float**>(block.inputs);
    output.numChannels = block.outputChannels;
    output.channelBuffers32 = const_cast<float**>(block.outputs);

    vst::ProcessData data;
    data.processMode = processMode_;
    data.symbolicSampleSize = vst::kSample32;
    data.numSamples = block.frames;
    // With noBuses set, the plug-in gets no audio buses at all, as in a call that only flushes
    // parameter changes.
    if (!block.noBuses) {
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
    }
    // Changes supplied with the block replace the pending ones in changes_; the two are not
    // merged.
    data.inputParameterChanges = block.inputChanges ? block.inputChanges : &changes_;
    data.outputParameterChanges = block.outputChanges;
    data.inputEvents = block.events;
    data.processContext = block.context;
    const sb::tresult r = processor_->process(data);
    // Read back from the local bus struct after the call. With noBuses set, the plug-in never saw
    // that struct, so this stores its initial value.
    outputSilenceFlags_ = output.silenceFlags;
    // Pending changes are delivered once and dropped whatever the call returned. If the block
    // brought its own, changes_ was not sent and stays for a later block.
    if (!block.inputChanges)
        changes_.clear();
    return r;
}

sb::tresult Plugin::process(const float* const* in, float* const* out, sb::int32 channels,
                            sb::int32 frames)
{
    // The same channel count serves both directions, and the fields not set here keep the defaults
    // of Block.
    Block block;
    block.inputs = in;
    block.inputChannels = channels;
    block.outputs = out;
    block.outputChannels = channels;
    block.frames = frames;
    return process(block);
}

std::vector<vst::ParameterInfo> Plugin::parameters() const
{
    std::vector<vst::ParameterInfo> out;
    if (!controller_)
        return out;
    const sb::int32 n = controller_->getParameterCount();
    for (sb::int32 i = 0; i < n; ++i) {
        vst::ParameterInfo info{};
        // Entries the controller refuses are skipped, so a position in the result need not equal
        // the controller's index. If index 1 of 3 fails, index 2 ends up at position 1.
        if (controller_->getParameterInfo(i, info) == sb::kResultOk)
            out.push_back(info);
    }
    return out;
}

// Makes names comparable by dropping spaces and lowering case: "Dry Wet" and "drywet" both become
// "drywet".
std::string foldName(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // The cast matters because tolower is undefined for negative values, which bytes of
        // multi-byte UTF-8 characters have where char is signed.
        if (c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::optional<vst::ParamID> Plugin::findParameter(std::string_view key) const
{
    const std::vector<vst::ParameterInfo> params = parameters();
    const std::string wanted = foldName(key);
    // Titles win over ids: a parameter titled "12" is found before the one whose id is 12. Among
    // equal folded titles, the first one listed is returned.
    for (const vst::ParameterInfo& p : params) {
        if (foldName(toUtf8(p.title)) == wanted)
            return p.id;
    }
    vst::ParamID id = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key must be a number, so "12a" is rejected although from_chars reads 12 from it.
    // The id must then also exist in the list.
    if (ec == std::errc() && end == key.data() + key.size() && !key.empty()) {
        for (const vst::ParameterInfo& p : params) {
            if (p.id == id)
                return id;
        }
    }
    return std::nullopt;
}

// Asks the controller for the full list on each call, and returns an empty string for an unknown
// id.
std::string Plugin::title(vst::ParamID id) const
{
    for (const vst::ParameterInfo& p : parameters()) {
        if (p.id == id)
            return toUtf8(p.title);
    }
    return {};
}

std::string Plugin::valueText(vst::ParamID id, vst::ParamValue normalized) const
{
    if (!controller_)
        return {};
    vst::String128 text{};
    if (controller_->getParamStringByValue(id, normalized, text) != sb::kResultOk)
        return {};
    // Ends the text within the buffer even if the plug-in filled all 128 units, so the conversion
    // cannot run past it.
    text[127] = 0;
    return toUtf8(text);
}

std::optional<vst::ParamValue> Plugin::parseValue(vst::ParamID id, std::string_view text) const
{
    if (!controller_)
        return std::nullopt;
    std::u16string wide = toUtf16(text);
    // The interface takes a writable, zero-terminated string, hence a copy with its own
    // terminator.
    std::vector<vst::TChar> buffer(wide.begin(), wide.end());
    buffer.push_back(0);
    vst::ParamValue value = 0.0;
    if (controller_->getParamValueByString(id, buffer.data(), value) != sb::kResultOk)
        return std::nullopt;
    return value;
}

bool Plugin::saveState(std::vector<uint8_t>& bytes) const
{
    if (!component_)
        return false;
    MemoryStream stream;
    // On failure the caller's bytes are left as they were.
    if (component_->getState(&stream) != sb::kResultOk)
        return false;
    bytes = stream.bytes();
    return true;
}

sb::tresult Plugin::loadState(const std::vector<uint8_t>& bytes)
{
    if (!component_)
        return sb::kNotInitialized;
    MemoryStream stream(bytes);
    const sb::tresult r = component_->setState(&stream);
    // Mirrors the hand-over in create(): a separate controller gets the same bytes, read again
    // from the start, once the component has accepted them. The result returned is the component's
    // alone.
    if (r == sb::kResultOk && separateController_ && controller_) {
        stream.rewind();
        controller_->setComponentState(&stream);
    }
    return r;
}

}  // namespace corvane::vst3host
