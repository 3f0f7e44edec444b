// Parameter changes and event lists handed to a plug-in's process call.
#include "tools/vst3host/Host.h"
#include "tools/vst3host/Interfaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace corvane::vst3host {

// Holds the parameter automation and note events that one process call reads, behind the queue,
// change-list and event-list interfaces a plug-in queries. The constructors size the storage, and
// adding data afterwards stays within it, so a full container refuses new entries instead of
// growing. The list of changes keeps a prefix of its queues in use, counted by used_, and hands
// out at most one queue per parameter id. Both host code and a plug-in can fill these objects: the
// host through append and add, the plug-in through addPoint, addParameterData and addEvent.
ParamValueQueue::ParamValueQueue(int32_t maxPoints)
    : capacity_(static_cast<size_t>(std::max(maxPoints, 1)))
{
    points_.reserve(capacity_);
}

// Prepares the queue for another parameter. Clearing the vector keeps its reserved storage, so
// reuse does not allocate.
void ParamValueQueue::reset(vst::ParamID id)
{
    id_ = id;
    points_.clear();
}

// Adds at the end without looking at the offsets already there. The caller must append in
// ascending offset order, because addPoint searches the same points with a binary search.
bool ParamValueQueue::append(sb::int32 sampleOffset, vst::ParamValue value)
{
    if (points_.size() >= capacity_)
        return false;
    points_.push_back({sampleOffset, value});
    return true;
}

sb::tresult PLUGIN_API ParamValueQueue::getPoint(sb::int32 index, sb::int32& sampleOffset,
                                                 vst::ParamValue& value)
{
    if (index < 0 || static_cast<size_t>(index) >= points_.size())
        return sb::kInvalidArgument;
    sampleOffset = points_[static_cast<size_t>(index)].offset;
    value = points_[static_cast<size_t>(index)].value;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ParamValueQueue::addPoint(sb::int32 sampleOffset, vst::ParamValue value,
                                                 sb::int32& index)
{
    // Finds the first point at or after sampleOffset, which is both the place to look for an equal
    // offset and the place to insert. With points at 0 and 64, adding offset 32 yields index 1 and
    // moves the point at 64 to index 2.
    auto at = std::lower_bound(points_.begin(), points_.end(), sampleOffset,
                               [](const Point& p, sb::int32 offset) { return p.offset < offset; });
    // An offset appears once here, so a second value for it replaces the first. This comes before
    // the capacity check, so a full queue still accepts a new value for an offset it holds.
    if (at != points_.end() && at->offset == sampleOffset) {
        at->value = value;
        index = static_cast<sb::int32>(at - points_.begin());
        return sb::kResultOk;
    }
    if (points_.size() >= capacity_)
        return sb::kResultFalse;
    index = static_cast<sb::int32>(at - points_.begin());
    points_.insert(at, {sampleOffset, value});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ParamValueQueue::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, vst::IParamValueQueue_iid))
        return answer<vst::IParamValueQueue>(this, obj);
    return sb::kNoInterface;
}

// Creates every queue up front with at least one slot in total; addParameterData later only claims
// them.
ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPointsPerQueue)
{
    queues_.resize(static_cast<size_t>(std::max(maxQueues, 1)));
    for (auto& q : queues_)
        q = std::make_unique<ParamValueQueue>(maxPointsPerQueue);
}

void ParameterChanges::clear()
{
    // Only the count is reset. The queues keep their old id and points until addParameterData
    // claims them again, so a queue pointer obtained before the clear may later serve a different
    // parameter.
    used_ = 0;
}

ParamValueQueue* ParameterChanges::queue(vst::ParamID id)
{
    sb::int32 index = 0;
    // The downcast holds because queues_ contains nothing but ParamValueQueue objects. A null from
    // a full list passes through as null.
    return static_cast<ParamValueQueue*>(addParameterData(id, index));
}

bool ParameterChanges::add(vst::ParamID id, sb::int32 sampleOffset, vst::ParamValue value)
{
    ParamValueQueue* q = queue(id);
    // False means either that no queue was left for a new id or that the id's queue is full. A
    // newly claimed queue has room for its first point, since its capacity is at least 1.
    return q && q->append(sampleOffset, value);
}

std::optional<vst::ParamValue> ParameterChanges::lastValue(vst::ParamID id)
{
    for (size_t i = 0; i < used_; ++i) {
        ParamValueQueue& q = *queues_[i];
        // A queue can be claimed without receiving a point; it then counts as having no value.
        if (q.getParameterId() != id || q.getPointCount() == 0)
            continue;
        sb::int32 offset = 0;
        vst::ParamValue value = 0.0;
        q.getPoint(q.getPointCount() - 1, offset, value);
        return value;
    }
    return std::nullopt;
}

vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(sb::int32 index)
{
    // Checked against used_, not queues_.size(): the slots beyond used_ exist but hold stale data.
    // The returned pointer is borrowed, as queues_ keeps ownership.
    if (index < 0 || static_cast<size_t>(index) >= used_)
        return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const vst::ParamID& id,
                                                                     sb::int32& index)
{
    // Looking for the id first keeps ids unique within the used prefix, which lets lastValue stop
    // at the first queue with points.
    for (size_t i = 0; i < used_; ++i) {
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<sb::int32>(i);
            return queues_[i].get();
        }
    }
    if (used_ >= queues_.size())
        return nullptr;
    // The reset happens here rather than in clear(). With two queues in use, a new id takes slot
    // 2, index becomes 2 and used_ becomes 3.
    queues_[used_]->reset(id);
    index = static_cast<sb::int32>(used_);
    return queues_[used_++].get();
}

sb::tresult PLUGIN_API ParameterChanges::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, vst::IParameterChanges_iid))
        return answer<vst::IParameterChanges>(this, obj);
    return sb::kNoInterface;
}

EventList::EventList(int32_t maxEvents)
{
    // The events exist from the start and used_ marks how many are valid, so add() assigns into a
    // slot. Events stay in the order they were added; nothing sorts them by sampleOffset.
    events_.resize(static_cast<size_t>(std::max(maxEvents, 1)));
}

bool EventList::add(const vst::Event& event)
{
    if (used_ >= events_.size())
        return false;
    events_[used_++] = event;
    return true;
}

bool EventList::noteOn(sb::int32 sampleOffset, sb::int16 channel, sb::int16 pitch, float velocity)
{
    vst::Event e{};
    e.type = vst::Event::kNoteOnEvent;
    e.sampleOffset = sampleOffset;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    // In VST3, -1 says that the note has no id of its own, so a note-off is matched by channel and
    // pitch.
    e.noteOn.noteId = -1;
    return add(e);
}

bool EventList::noteOff(sb::int32 sampleOffset, sb::int16 channel, sb::int16 pitch, float velocity)
{
    vst::Event e{};
    e.type = vst::Event::kNoteOffEvent;
    e.sampleOffset = sampleOffset;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.velocity = velocity;
    e.noteOff.noteId = -1;
    return add(e);
}

sb::tresult PLUGIN_API EventList::getEvent(sb::int32 index, vst::Event& e)
{
    if (index < 0 || static_cast<size_t>(index) >= used_)
        return sb::kInvalidArgument;
    e = events_[static_cast<size_t>(index)];
    return sb::kResultOk;
}

sb::tresult PLUGIN_API EventList::addEvent(vst::Event& e)
{
    // A full list is reported as kResultFalse, and the event is not stored.
    return add(e) ? sb::kResultOk : sb::kResultFalse;
}

sb::tresult PLUGIN_API EventList::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, vst::IEventList_iid))
        return answer<vst::IEventList>(this, obj);
    return sb::kNoInterface;
}

}  // namespace corvane::vst3host
