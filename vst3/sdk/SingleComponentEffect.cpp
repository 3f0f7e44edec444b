/*
 * Supplies the default behaviour of an effect whose processor and edit controller are one object.
 * The four bus lists are the shared state: the add methods fill them, the host's bus queries and
 * arrangement calls read or change the buses in them, and terminate empties them. Calls that
 * depend on the particular effect, such as process and the state pair, report kNotImplemented
 * until a subclass overrides them. Index checks come before list access, so a bad index from the
 * host yields an error code instead of an exception.
 */
#include "vst3/sdk/SingleComponentEffect.h"

#include <cstring>

namespace corvane::vst3::sdk {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The lists are tagged with their media type and direction but start empty, so bus counts are 0
// until a subclass adds buses.
SingleComponentEffect::SingleComponentEffect()
    : audioInputs(kAudio, kInput),
      audioOutputs(kAudio, kOutput),
      eventInputs(kEvent, kInput),
      eventOutputs(kEvent, kOutput),
      processSetup{kRealtime, kSample32, 4096, 44100.0}
{
}

SingleComponentEffect::~SingleComponentEffect() = default;

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context)
{
    return EditControllerEx1::initialize(context);
}

tresult PLUGIN_API SingleComponentEffect::terminate()
{
    // The buses go before the base class shuts down. Raw bus pointers kept from the add methods
    // must not be used after this point.
    removeAllBusses();
    return EditControllerEx1::terminate();
}

tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID)
{
    // There is no separate controller class to name; the host reaches the controller by querying
    // this same object for its interface.
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode)
{
    return kNotImplemented;
}

BusList* SingleComponentEffect::busList(MediaType type, BusDirection dir)
{
    // An unknown direction falls through to null instead of being taken for output, and callers
    // turn that null into a zero count or kInvalidArgument.
    if (type == kAudio)
        return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
    if (type == kEvent)
        return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
    return nullptr;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    const BusList* list = busList(type, dir);
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                                     BusInfo& info)
{
    BusList* list = busList(type, dir);
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size())
        return kInvalidArgument;
    Bus* bus = list->at(static_cast<size_t>(index));
    // Type and direction are filled in here from the request, and the bus then supplies its own
    // details through getInfo.
    info.mediaType = type;
    info.direction = dir;
    return bus && bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index,
                                                      TBool state)
{
    BusList* list = busList(type, dir);
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size())
        return kInvalidArgument;
    Bus* bus = list->at(static_cast<size_t>(index));
    if (!bus)
        return kResultFalse;
    // Just the bus's active flag changes; a subclass that must react to activation has to read the
    // flag or override this method.
    bus->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setActive(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::getState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs,
                                                             int32 numOuts)
{
    // Negative counts are refused before the casts below, where they would turn into huge sizes.
    // All checks precede the first setArrangement, so a refused call leaves the current
    // arrangements untouched.
    if (numIns < 0 || numOuts < 0)
        return kInvalidArgument;
    // Fewer arrangements than buses are accepted: with two inputs and numIns = 1, the second input
    // keeps its arrangement. Asking for more than exist gives kResultFalse.
    if (static_cast<size_t>(numIns) > audioInputs.size() ||
        static_cast<size_t>(numOuts) > audioOutputs.size())
        return kResultFalse;
    // A null array is acceptable when its count is 0, as for an instrument without audio inputs.
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // Any arrangement is taken as given, so an effect limited to certain channel layouts must
    // override this method and refuse the others.
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs.at(static_cast<size_t>(i)).get()))
            bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs.at(static_cast<size_t>(i)).get()))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index,
                                                            SpeakerArrangement& arr)
{
    AudioBus* bus = audioBus(dir, index);
    if (!bus)
        return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    // 64-bit processing is declined, so an override of process can expect 32-bit sample buffers
    // unless the subclass changes this answer too.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API SingleComponentEffect::getLatencySamples()
{
    return 0;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
    // The whole struct is copied, so processSetup stays valid after the host's own setup is gone.
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing(TBool)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::process(ProcessData&)
{
    return kNotImplemented;
}

uint32 PLUGIN_API SingleComponentEffect::getTailSamples()
{
    return kNoTail;
}

uint32 PLUGIN_API SingleComponentEffect::getProcessContextRequirements()
{
    // Zero requests no optional fields of the process context. A subclass that reads tempo or
    // transport position should return the matching flags.
    return 0;
}

tresult PLUGIN_API SingleComponentEffect::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    // The base class is reached with a valid index only; with no parameters registered, index 0 is
    // already refused.
    if (paramIndex < 0 || paramIndex >= parameters.getParameterCount())
        return kResultFalse;
    return EditControllerEx1::getParameterInfo(paramIndex, info);
}

tresult PLUGIN_API SingleComponentEffect::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex < 0 || static_cast<size_t>(unitIndex) >= units.size())
        return kResultFalse;
    return EditControllerEx1::getUnitInfo(unitIndex, info);
}

// No program lists: presets are the effect's own business, not the host's.
int32 PLUGIN_API SingleComponentEffect::getProgramListCount()
{
    return 0;
}

tresult PLUGIN_API SingleComponentEffect::getProgramListInfo(int32, ProgramListInfo&)
{
    // With a list count of 0 no list index or id can be valid, so this and the following program
    // queries refuse without writing to their outputs.
    return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getProgramName(ProgramListID, int32, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getProgramInfo(ProgramListID, int32, Vst::CString, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::hasProgramPitchNames(ProgramListID, int32)
{
    return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kResultFalse;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr,
                                               BusType busType, int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    // Passing false makes the list's smart pointer adopt the reference that new created instead of
    // adding a second one, which would leak the bus. The returned pointer is borrowed. Buses are
    // numbered in the order they are added, so the first becomes index 0.
    audioInputs.emplace_back(bus, false);
    return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr,
                                                BusType busType, int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.emplace_back(bus, false);
    return bus;
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType busType,
                                               int32 flags)
{
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.emplace_back(bus, false);
    return bus;
}

AudioBus* SingleComponentEffect::audioBus(BusDirection dir, int32 index) const
{
    // Checked up front because the choice below would treat any direction other than kInput as
    // output.
    if (dir != kInput && dir != kOutput)
        return nullptr;
    const BusList& list = dir == kInput ? audioInputs : audioOutputs;
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return nullptr;
    return FCast<AudioBus>(list.at(static_cast<size_t>(index)).get());
}

void SingleComponentEffect::removeAllBusses()
{
    // Clearing drops the lists' references, which destroys each bus that nobody else holds.
    // Calling this again on empty lists does nothing.
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
}

}  // namespace corvane::vst3::sdk
