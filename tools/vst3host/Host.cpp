// [SECTION] text
// [SECTION] memory stream
// [SECTION] run loop
// [SECTION] component handler, host application
// [SECTION] parameter changes, events
// [SECTION] module
// [SECTION] plug-in instance
//
// Interfaces are matched by their inline TUIDs (X_iid), never through X::iid: this library
// defines no SDK symbol, so it links beside the SDK library without clashes.
#include "tools/vst3host/Host.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace corvane::vst3host {

namespace {

// Plays the host for a VST3 plug-in on Linux: it opens the module with dlopen, creates an instance
// from its factory and feeds it state, parameter changes, events and audio. Plugin owns the
// objects the plug-in calls back into: a run loop whose clock moves only in advance(), a host
// application and a handler that records edits. The order is Module::load, Plugin::create, start,
// process, stop. A Module must outlive its Plugins, as unloading it removes the code their
// interface pointers lead to.
bool same(const sb::TUID a, const sb::TUID b)
{
    return sb::FUnknownPrivate::iidEqual(a, b);
}

// The cast to Interface picks the right base subobject, which matters for a class with several
// interfaces such as ContextMenu; storing the plain self pointer would hand out the wrong method
// table. The reference added here belongs to the caller.
template <typename Interface, typename Self>
sb::tresult answer(Self* self, void** obj)
{
    self->addRef();
    *obj = static_cast<Interface*>(self);
    return sb::kResultOk;
}

}  // namespace

// [SECTION] text ----------------------------------------------------------------------------

std::string toUtf8(const vst::TChar* text)
{
    std::string out;
    // A null text is treated as an empty one.
    if (!text)
        return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        // Reading one unit ahead stays inside the string: after a high surrogate in the last place
        // comes the terminating 0, which fails the range test.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The low half is then skipped, or it would be taken for a lone surrogate on
            // the next turn.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes hold 5 + 6 bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes hold 4 + 6 + 6 bits. The replacement character 0xFFFD also comes this
            // way, as EF BF BD.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Only joined surrogate pairs get here: 0x1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Malformed input never fails the conversion: a bad lead byte yields one U+FFFD and the scan
// resumes at the very next byte, so valid text after an error is kept.
std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Stays the replacement character for a stray continuation byte or a lead byte of 0xF8 and
        // above, which match none of the cases below.
        uint32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            // A sequence cut off by the end of the text is malformed, and this test also keeps the
            // loop below from reading past it.
            bool ok = i + len <= text.size();
            // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for
            // three and 0x07 for four.
            uint32_t v = b & (0x7F >> len);
            for (size_t k = 1; ok && k < len; ++k) {
                const auto cont = static_cast<unsigned char>(text[i + k]);
                ok = (cont & 0xC0) == 0x80;
                v = (v << 6) | (cont & 0x3F);
            }
            // The smallest code point each length may carry, indexed by length, so that overlong
            // forms are refused: C0 80 decodes to 0, below 0x80, and turns into two replacement
            // characters, one for each byte.
            static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000))
                c = v;
            else
                len = 1;
        }
        if (c >= 0x10000) {
            // The reverse of the joining in toUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper
            // ten bits give D83D and lower ten DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

// Text beyond 127 UTF-16 units is cut, as the last of the 128 places is needed for the terminator.
// Units after the terminator are left as they were.
void copyString128(std::string_view utf8, vst::String128 out)
{
    const std::u16string text = toUtf16(utf8);
    const size_t n = std::min<size_t>(text.size(), 127);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<vst::TChar>(text[i]);
    out[n] = 0;
}

// [SECTION] memory stream ------------------------------------------------------------------

void MemoryStream::setBytes(std::vector<uint8_t> bytes)
{
    bytes_ = std::move(bytes);
    // Without this a stream that was already read would start somewhere inside the new bytes.
    position_ = 0;
}

// Reading at or past the end is a success with a count of 0, so callers must look at the count and
// not only at the result.
sb::tresult PLUGIN_API MemoryStream::read(void* buffer, sb::int32 numBytes, sb::int32* numBytesRead)
{
    // Counted before any check, so rejected and deliberately failed calls are included.
    ++readCalls_;
    if (numBytesRead)
        *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return sb::kInvalidArgument;
    if (failReads_)
        return sb::kResultFalse;
    const int64_t size = static_cast<int64_t>(bytes_.size());
    // seek may leave the position beyond the data; that reads nothing instead of giving a negative
    // length.
    int64_t n = position_ >= size ? 0 : std::min<int64_t>(numBytes, size - position_);
    // Makes short reads on purpose: with a chunk of 4, a request for 10 bytes returns 4 and the
    // reader has to ask again. Zero or less means no limit.
    if (readChunk_ > 0)
        n = std::min<int64_t>(n, readChunk_);
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    if (numBytesRead)
        *numBytesRead = static_cast<sb::int32>(n);
    return sb::kResultOk;
}

// Overwrites in place from the current position and grows the data only where the write passes its
// end; it never shortens it.
sb::tresult PLUGIN_API MemoryStream::write(void* buffer, sb::int32 numBytes, sb::int32* numBytesWritten)
{
    ++writeCalls_;
    if (numBytesWritten)
        *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && !buffer))
        return sb::kInvalidArgument;
    if (failWrites_)
        return sb::kResultFalse;
    // Written as a subtraction because the position can be a huge value set by seek, and adding
    // numBytes to it could overflow.
    if (position_ > kMaxSize - numBytes)
        return sb::kOutOfMemory;
    const int64_t end = position_ + numBytes;
    // A write after seeking past the end fills the gap with zeros: 4 bytes, position 10 and 2 new
    // bytes give a size of 12 with bytes 4 to 9 zero.
    if (end > static_cast<int64_t>(bytes_.size()))
        bytes_.resize(static_cast<size_t>(end), 0);
    if (numBytes > 0)
        std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(numBytes));
    position_ = end;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return sb::kResultOk;
}

// A position past the end is accepted, and the data grows only if something is written there. On
// failure the position stays where it was.
sb::tresult PLUGIN_API MemoryStream::seek(sb::int64 pos, sb::int32 mode, sb::int64* result)
{
    int64_t base = 0;
    switch (mode) {
    case sb::IBStream::kIBSeekSet: base = 0; break;
    case sb::IBStream::kIBSeekCur: base = position_; break;
    case sb::IBStream::kIBSeekEnd: base = static_cast<int64_t>(bytes_.size()); break;
    default: return sb::kInvalidArgument;
    }
    // base is within [0, kMaxSize], so only a far positive pos can overflow.
    int64_t target = 0;
    if (__builtin_add_overflow(base, pos, &target) || target < 0)
        return sb::kResultFalse;
    position_ = target;
    if (result)
        *result = position_;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API MemoryStream::tell(sb::int64* pos)
{
    if (!pos)
        return sb::kInvalidArgument;
    *pos = position_;
    return sb::kResultOk;
}

// The queryInterface methods of this library share one shape: *obj is cleared before matching, so
// a refusal leaves null behind, and a match goes through answer(), which adds a reference.
sb::tresult PLUGIN_API MemoryStream::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, sb::IBStream_iid))
        return answer<sb::IBStream>(this, obj);
    return sb::kNoInterface;
}

// [SECTION] run loop --------------------------------------------------------------------------

int RunLoop::advance(uint64_t ms)
{
    // Time is virtual: no waiting happens, and timers fire in due order up to and including the
    // target. From 0, timers of 10 and 15 ms and advance(30) fire at 10, 15, 20, 30 and 30, so 5
    // is returned.
    const uint64_t target = nowMs_ + ms;
    int fired = 0;
    for (;;) {
        // Re-scan after each firing: the callback may have changed the timer list.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // Among timers due at the same moment the one registered first wins, which keeps the
            // order repeatable.
            if (it->dueMs <= target &&
                (next == timers_.end() || it->dueMs < next->dueMs ||
                 (it->dueMs == next->dueMs && it->serial < next->serial)))
                next = it;
        }
        if (next == timers_.end())
            break;
        // The clock stands at the due time during the callback, so a timer registered from inside
        // it counts from that moment and not from the target.
        nowMs_ = next->dueMs;
        // Rescheduled before the callback, because the callback may unregister timers and leave
        // the iterator invalid. Adding to the old due time keeps the period free of drift.
        next->dueMs += next->intervalMs;
        sb::Linux::ITimerHandler* handler = next->handler;
        ++fired;
        handler->onTimer();
    }
    // Covers the rest of the span after the last firing, or all of it when nothing was due.
    nowMs_ = target;
    return fired;
}

void RunLoop::fireEventHandlers()
{
    // Works on a copy, since a callback may register or unregister handlers. Those added during
    // the pass wait for the next call. The descriptors are not polled: each handler is called
    // whether or not data is waiting.
    const std::vector<Handler> handlers = handlers_;
    for (const Handler& h : handlers) {
        // A handler removed by an earlier callback of this pass may already be destroyed, so it
        // must not be called.
        const bool stillThere = std::any_of(handlers_.begin(), handlers_.end(),
                                            [&](const Handler& x) { return x.handler == h.handler; });
        if (stillThere)
            h.handler->onFDIsSet(h.fd);
    }
}

sb::tresult PLUGIN_API RunLoop::registerEventHandler(sb::Linux::IEventHandler* handler,
                                                     sb::Linux::FileDescriptor fd)
{
    if (!handler)
        return sb::kInvalidArgument;
    // One handler may be registered for several descriptors; each registration is an entry of its
    // own.
    handlers_.push_back({handler, fd});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API RunLoop::unregisterEventHandler(sb::Linux::IEventHandler* handler)
{
    // Removes the handler's entries for all its descriptors at once, and answers kResultFalse if
    // it had none.
    const auto n = std::erase_if(handlers_, [&](const Handler& h) { return h.handler == handler; });
    return n > 0 ? sb::kResultOk : sb::kResultFalse;
}

sb::tresult PLUGIN_API RunLoop::registerTimer(sb::Linux::ITimerHandler* handler,
                                              sb::Linux::TimerInterval milliseconds)
{
    // A zero interval would keep the timer due at the same moment for ever, and advance() would
    // not return.
    if (!handler || milliseconds == 0)
        return sb::kInvalidArgument;
    // First due one full interval from the current virtual time; the serial number settles ties in
    // advance().
    timers_.push_back({handler, milliseconds, nowMs_ + milliseconds, serial_++});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API RunLoop::unregisterTimer(sb::Linux::ITimerHandler* handler)
{
    // Drops every timer of this handler, whatever the intervals.
    const auto n = std::erase_if(timers_, [&](const Timer& t) { return t.handler == handler; });
    return n > 0 ? sb::kResultOk : sb::kResultFalse;
}

sb::tresult PLUGIN_API RunLoop::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, sb::Linux::IRunLoop_iid))
        return answer<sb::Linux::IRunLoop>(this, obj);
    return sb::kNoInterface;
}

// [SECTION] component handler, host application ----------------------------------------------

std::vector<ComponentHandler::Call> ComponentHandler::calls() const
{
    // Returns a copy made under the lock, so the caller can go through it while the plug-in
    // records further calls from another thread.
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

void ComponentHandler::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

// Counts restart calls whose flags contain all bits of the mask: flags 6 match mask 2 but not mask
// 10. A mask of 0 counts every restart.
int ComponentHandler::restarts(sb::int32 mask) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) {
        return c.kind == Kind::restart && (c.flags & mask) == mask;
    }));
}

// Edits and restarts all go through here, so one list holds them in the order they arrived.
void ComponentHandler::record(Call call)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
}

sb::tresult PLUGIN_API ComponentHandler::beginEdit(vst::ParamID id)
{
    // Only performEdit carries a value; the 0.0 here and in endEdit is a filler.
    record({Kind::begin, id, 0.0, 0});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ComponentHandler::performEdit(vst::ParamID id, vst::ParamValue valueNormalized)
{
    record({Kind::perform, id, valueNormalized, 0});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ComponentHandler::endEdit(vst::ParamID id)
{
    record({Kind::end, id, 0.0, 0});
    return sb::kResultOk;
}

// The request is only noted. Nothing is restarted, so code that has to react must look at
// restarts() or calls().
sb::tresult PLUGIN_API ComponentHandler::restartComponent(sb::int32 flags)
{
    record({Kind::restart, 0, 0.0, flags});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ComponentHandler::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, vst::IComponentHandler_iid))
        return answer<vst::IComponentHandler>(this, obj);
    // The menu interface is hidden until offerContextMenus was called, so a plug-in can also be
    // run against a host without context menus.
    if (offersMenus_ && same(iid, vst::IComponentHandler3_iid))
        return answer<vst::IComponentHandler3>(this, obj);
    return sb::kNoInterface;
}

ComponentHandler::~ComponentHandler() = default;

// Applies to menus created from now on; those already made keep the items they were built with.
void ComponentHandler::offerContextMenus(std::vector<std::string> titles, bool targeted)
{
    offersMenus_ = true;
    menuTitles_ = std::move(titles);
    menuTargeted_ = targeted;
}

vst::IContextMenu* PLUGIN_API ComponentHandler::createContextMenu(sb::IPlugView* plugView, const vst::ParamID* paramID)
{
    if (!offersMenus_ || !plugView)
        return nullptr;
    // The list owns the menu, so its items and recorded choices can still be examined after the
    // plug-in has shown it. A null paramID means the menu belongs to no parameter.
    menus_.push_back(std::make_unique<ContextMenu>(paramID ? *paramID : vst::kNoParamId, menuTitles_, menuTargeted_));
    menus_.back()->addRef();  // the caller's reference
    return menus_.back().get();
}

// Builds the host's own entries, to which the plug-in may add its own through addItem.
ContextMenu::ContextMenu(vst::ParamID id, const std::vector<std::string>& titles, bool targeted) : param_(id)
{
    for (size_t i = 0; i < titles.size(); ++i) {
        Item item{};
        copyString128(titles[i], item.name);
        // Tags count up from 100 in title order, so the second title gets 101.
        item.tag = static_cast<sb::int32>(100 + i);
        // With targeted set the menu is its own target, and choosing an entry records its tag in
        // executeMenuItem. Otherwise the entry has no target and choose() returns false for it.
        addItem(item, targeted ? this : nullptr);
    }
}

ContextMenu::~ContextMenu()
{
    // Gives back the references addItem took for the entries that are still in the list.
    for (const Entry& e : items_)
        if (e.target)
            e.target->release();
}

// Separators appear as "--" so that positions in the result match the index choose() takes.
std::vector<std::string> ContextMenu::titles() const
{
    std::vector<std::string> out;
    for (const Entry& e : items_)
        out.push_back((e.item.flags & Item::kIsSeparator) ? "--" : toUtf8(e.item.name));
    return out;
}

// Stands in for the user's click. The index is a position, not a tag; false means out of range, no
// target, or a target that did not answer kResultOk.
bool ContextMenu::choose(size_t index)
{
    if (index >= items_.size() || !items_[index].target)
        return false;
    return items_[index].target->executeMenuItem(items_[index].item.tag) == sb::kResultOk;
}

sb::tresult PLUGIN_API ContextMenu::getItem(sb::int32 index, Item& item, vst::IContextMenuTarget** target)
{
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
        return sb::kInvalidArgument;
    item = items_[static_cast<size_t>(index)].item;
    // The target is handed out without an added reference, so it is valid only as long as the
    // entry holds its own.
    if (target)
        *target = items_[static_cast<size_t>(index)].target;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ContextMenu::addItem(const Item& item, vst::IContextMenuTarget* target)
{
    // The entry keeps a reference until removeItem or the destructor; a null target is allowed.
    if (target)
        target->addRef();
    items_.push_back({item, target});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ContextMenu::removeItem(const Item& item, vst::IContextMenuTarget* target)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        // Both tag and target must match, as the host's and the plug-in's entries may use the same
        // tag. Only the first match is removed.
        if (it->item.tag == item.tag && it->target == target) {
            if (target)
                target->release();
            items_.erase(it);
            return sb::kResultOk;
        }
    }
    return sb::kResultFalse;
}

// Shows nothing and returns at once, noting just the place and that it was asked; the choice is
// made later through choose().
sb::tresult PLUGIN_API ContextMenu::popup(sb::UCoord x, sb::UCoord y)
{
    popped_ = true;
    x_ = x;
    y_ = y;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ContextMenu::executeMenuItem(sb::int32 tag)
{
    executed_.push_back(tag);
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ContextMenu::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    // The object can be reached through two interfaces, so FUnknown is always answered through the
    // same one: COM-style identity checks compare that pointer.
    if (same(iid, sb::FUnknown_iid) || same(iid, vst::IContextMenu_iid))
        return answer<vst::IContextMenu>(this, obj);
    if (same(iid, vst::IContextMenuTarget_iid))
        return answer<vst::IContextMenuTarget>(this, obj);
    return sb::kNoInterface;
}

sb::tresult PLUGIN_API HostApplication::getName(vst::String128 name)
{
    if (!name)
        return sb::kInvalidArgument;
    copyString128(name_, name);
    return sb::kResultOk;
}

// No host-side objects are created for the plug-in: every request is refused, with the result
// pointer nulled.
sb::tresult PLUGIN_API HostApplication::createInstance(sb::TUID, sb::TUID, void** obj)
{
    if (obj)
        *obj = nullptr;
    return sb::kResultFalse;
}

sb::tresult PLUGIN_API HostApplication::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, vst::IHostApplication_iid))
        return answer<vst::IHostApplication>(this, obj);
    // The run loop is a separate object, so the query is passed on to it and the reference is
    // added there, not on the host application.
    if (offerRunLoop_ && same(iid, sb::Linux::IRunLoop_iid))
        return runLoop_.queryInterface(iid, obj);
    return sb::kNoInterface;
}

// [SECTION] parameter changes, events --------------------------------------------------------

ParamValueQueue::ParamValueQueue(int32_t maxPoints)
    : capacity_(static_cast<size_t>(std::max(maxPoints, 1)))
{
    // Memory is taken once here, and both ways of adding points refuse to go beyond the capacity,
    // so filling the queue during processing does not allocate.
    points_.reserve(capacity_);
}

void ParamValueQueue::reset(vst::ParamID id)
{
    id_ = id;
    // Clearing a vector keeps its storage, so the reservation made in the constructor survives
    // reuse.
    points_.clear();
}

// Adds at the end without sorting or merging. The offsets must not decrease if addPoint is used on
// the same queue, since its binary search needs them in order.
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
    // Finds the first point not before the offset. With points at 0 and 64, offset 32 is inserted
    // at index 1, while offset 64 overwrites the value at index 1.
    auto at = std::lower_bound(points_.begin(), points_.end(), sampleOffset,
                               [](const Point& p, sb::int32 offset) { return p.offset < offset; });
    if (at != points_.end() && at->offset == sampleOffset) {
        at->value = value;
        index = static_cast<sb::int32>(at - points_.begin());
        return sb::kResultOk;
    }
    // Checked only after the search for an equal offset, so a full queue still accepts a new value
    // for a point it already has.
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

ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPointsPerQueue)
{
    queues_.resize(static_cast<size_t>(std::max(maxQueues, 1)));
    // All queues are made up front with at least one in the pool, so handing one out later needs
    // no allocation.
    for (auto& q : queues_)
        q = std::make_unique<ParamValueQueue>(maxPointsPerQueue);
}

void ParameterChanges::clear()
{
    // Only the count is reset. The queues keep their old points, out of reach, until
    // addParameterData resets them for a new parameter.
    used_ = 0;
}

ParamValueQueue* ParameterChanges::queue(vst::ParamID id)
{
    sb::int32 index = 0;
    // The downcast holds because queues_ contains nothing but ParamValueQueue objects; null passes
    // through when all queues are taken.
    return static_cast<ParamValueQueue*>(addParameterData(id, index));
}

// False if there is no queue left for a new parameter or if the parameter's queue is full.
bool ParameterChanges::add(vst::ParamID id, sb::int32 sampleOffset, vst::ParamValue value)
{
    ParamValueQueue* q = queue(id);
    return q && q->append(sampleOffset, value);
}

std::optional<vst::ParamValue> ParameterChanges::lastValue(vst::ParamID id)
{
    for (size_t i = 0; i < used_; ++i) {
        ParamValueQueue& q = *queues_[i];
        // A queue may exist without points, when it was requested but never filled; it then counts
        // as no value.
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
    // Bounded by the queues in use, not by those allocated, so leftovers of earlier blocks stay
    // hidden.
    if (index < 0 || static_cast<size_t>(index) >= used_)
        return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const vst::ParamID& id,
                                                                     sb::int32& index)
{
    // A parameter already in use gets its existing queue back, which keeps one queue for each id
    // however often it is requested.
    for (size_t i = 0; i < used_; ++i) {
        if (queues_[i]->getParameterId() == id) {
            index = static_cast<sb::int32>(i);
            return queues_[i].get();
        }
    }
    if (used_ >= queues_.size())
        return nullptr;
    // Removes the points left by whichever parameter used this queue before.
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
    events_.resize(static_cast<size_t>(std::max(maxEvents, 1)));
}

// Events are kept in the order they are added and not sorted by offset. A full list refuses the
// event and does not grow.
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
    // In VST3 a note id of -1 means that no id is given, so notes are matched by channel and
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
    // Slots past the used count exist but hold no current event.
    if (index < 0 || static_cast<size_t>(index) >= used_)
        return sb::kInvalidArgument;
    e = events_[static_cast<size_t>(index)];
    return sb::kResultOk;
}

sb::tresult PLUGIN_API EventList::addEvent(vst::Event& e)
{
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

// [SECTION] module ------------------------------------------------------------------------------

std::string Module::binaryPath(const std::string& path)
{
    namespace fs = std::filesystem;
    // With an error code, a path that does not exist counts as "no directory" instead of throwing.
    std::error_code ec;
    fs::path p(path);
    // A path ending in a slash has an empty file name, and its stem would be empty too, so
    // "/x/Foo.vst3/" is first reduced to "/x/Foo.vst3".
    while (!p.empty() && p.filename().empty())
        p = p.parent_path();  // trailing slash
    if (fs::is_directory(p, ec)) {
        // A bundle folder leads to the binary inside it: "/x/Foo.vst3" gives
        // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". Any other path is taken as the binary
        // itself.
        fs::path so = p / "Contents" / "x86_64-linux" / p.stem();
        so += ".so";
        return so.string();
    }
    return path;
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error)
{
    // Each failure returns while the local module is still owned, so its destructor undoes exactly
    // the steps already taken.
    auto fail = [&](std::string why) -> std::unique_ptr<Module> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    std::unique_ptr<Module> module(new Module);
    module->binary_ = binaryPath(path);
    if (!std::filesystem::exists(module->binary_))
        return fail("no such module: " + module->binary_);
    // RTLD_NOW makes missing symbols fail here, with a message, rather than at some later call.
    // RTLD_LOCAL keeps the module's symbols from serving libraries loaded after it.
    module->handle_ = dlopen(module->binary_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle_) {
        const char* why = dlerror();
        return fail(why ? why : "dlopen failed");
    }
    using EntryFn = bool (*)(void*);
    using FactoryFn = sb::IPluginFactory* (*)();
    // A module without ModuleEntry is accepted. Where it exists it must run before the factory is
    // requested.
    if (auto entry = reinterpret_cast<EntryFn>(module->symbol("ModuleEntry"))) {
        if (!entry(module->handle_))
            return fail("ModuleEntry failed");
        // Set only after success, so the destructor does not call ModuleExit for an entry that
        // failed.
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

Module::~Module()
{
    // The order matters: the factory's code and ModuleExit both live in the library, so the
    // factory is released first, then the exit function runs, and only then is the library closed.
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
        // A class that gives no information is left out, so positions in the result may differ
        // from the factory's own indices.
        if (factory_->getClassInfo(i, &info) != sb::kResultOk)
            continue;
        ClassEntry e{};
        std::memcpy(e.cid, info.cid, sizeof(sb::TUID));
        // The name and category are fixed-size fields that may be filled to the last byte without
        // a terminator, hence the bounded length.
        e.name.assign(info.name, strnlen(info.name, sizeof(info.name)));
        e.category.assign(info.category, strnlen(info.category, sizeof(info.category)));
        e.cardinality = info.cardinality;
        out.push_back(std::move(e));
    }
    return out;
}

// [SECTION] plug-in instance -------------------------------------------------------------------

Plugin::Plugin()
    : runLoop_(std::make_unique<RunLoop>()),
      host_(std::make_unique<HostApplication>(*runLoop_)),
      handler_(std::make_unique<ComponentHandler>())
{
}

// Without a cid the first audio effect class in factory order is taken. On failure the half-built
// Plugin is destroyed, and its flags tell the destructor what has to be terminated.
std::unique_ptr<Plugin> Plugin::create(Module& module, std::string* error, const sb::TUID* cid,
                                       bool offerRunLoop)
{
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
    // Set only once initialize succeeded, so that terminate() does not call a component that never
    // got that far.
    plugin->componentInitialized_ = true;

    obj = nullptr;
    if (plugin->component_->queryInterface(vst::IAudioProcessor_iid, &obj) != sb::kResultOk || !obj)
        return fail("no IAudioProcessor");
    plugin->processor_ = static_cast<vst::IAudioProcessor*>(obj);

    obj = nullptr;
    // A plug-in whose component is also its controller has been initialized already. Both
    // controller flags stay false, so it is not initialized or terminated twice.
    if (plugin->component_->queryInterface(vst::IEditController_iid, &obj) == sb::kResultOk && obj) {
        plugin->controller_ = static_cast<vst::IEditController*>(obj);
    } else {
        sb::TUID controllerCid{};
        // For a split plug-in the component names the class of its controller, which then comes
        // from the same factory and needs its own initialize.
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
        // A component that cannot give its state is tolerated; the controller then keeps its
        // initial values.
        if (plugin->component_->getState(&stream) == sb::kResultOk) {
            // Writing left the position at the end, where the controller would find nothing to
            // read.
            stream.rewind();
            plugin->controller_->setComponentState(&stream);
        }
    }
    // The handler belongs to the Plugin, so terminate() takes it away from the controller again
    // before it is destroyed.
    plugin->controller_->setComponentHandler(plugin->handler_.get());
    return plugin;
}

Plugin::~Plugin()
{
    // Termination has to come before the references go. The host, handler and run loop are
    // members, destroyed after this body, so the plug-in can still call them meanwhile.
    terminate();
    if (controller_)
        controller_->release();
    if (processor_)
        processor_->release();
    if (component_)
        component_->release();
}

// May be called more than once, as happens when the owner calls it and the destructor does so
// again: stop() and the cleared flags leave nothing to do the second time.
void Plugin::terminate()
{
    stop();
    // For a single-object plug-in only the component's flag is set, hence the test of either one.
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
    // Describes exactly one input and one output bus.
    return processor_->setBusArrangements(&input, 1, &output, 1);
}

bool Plugin::start(double sampleRate, sb::int32 maxBlock, vst::SpeakerArrangement arrangement,
                   sb::int32 sampleSize, sb::int32 processMode)
{
    if (!processor_ || !component_)
        return false;
    // Arrangement and setup may only change while the plug-in is inactive, so a second start()
    // first ends the running one.
    stop();
    if (setArrangement(arrangement, arrangement) != sb::kResultTrue)
        return false;
    vst::ProcessSetup setup{processMode, sampleSize, maxBlock, sampleRate};
    if (processor_->setupProcessing(setup) != sb::kResultOk)
        return false;
    sampleRate_ = sampleRate;
    maxBlock_ = maxBlock;
    processMode_ = processMode;
    // An instrument may have no audio input, so bus 0 is activated only where it exists. Further
    // buses are not activated.
    if (component_->getBusCount(vst::kAudio, vst::kInput) > 0)
        component_->activateBus(vst::kAudio, vst::kInput, 0, true);
    if (component_->getBusCount(vst::kAudio, vst::kOutput) > 0)
        component_->activateBus(vst::kAudio, vst::kOutput, 0, true);
    if (component_->setActive(true) != sb::kResultOk)
        return false;
    // Set before setProcessing is tried: if that fails, the next stop() still deactivates the
    // component.
    active_ = true;
    // Hosts ignore kNotImplemented here; the SDK's base answers it.
    const sb::tresult r = processor_->setProcessing(true);
    if (r != sb::kResultOk && r != sb::kNotImplemented)
        return false;
    processing_ = true;
    return true;
}

// Undoes start() in reverse, processing before activation. Each flag guards its step, so calling
// it on a stopped or partly started plug-in does no harm.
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
    // With noBuses the block carries parameters and events but no audio, which is how a host
    // flushes changes; the bus counts then stay 0.
    if (!block.noBuses) {
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
    }
    // Changes supplied with the block take the place of the Plugin's own list and are not merged
    // with it.
    data.inputParameterChanges = block.inputChanges ? block.inputChanges : &changes_;
    data.outputParameterChanges = block.outputChanges;
    data.inputEvents = block.events;
    data.processContext = block.context;
    const sb::tresult r = processor_->process(data);
    // Kept because the bus structure is local to this call; it tells which output channels the
    // plug-in marked as silent.
    outputSilenceFlags_ = output.silenceFlags;
    // The own list has been delivered and must not be sent again with the next block. It is
    // emptied whatever the result was, while a caller's list is left alone.
    if (!block.inputChanges)
        changes_.clear();
    return r;
}

// The short form for plain audio: the same channel count on both sides, no events and no context.
// Changes waiting in the own list still go along.
sb::tresult Plugin::process(const float* const* in, float* const* out, sb::int32 channels,
                            sb::int32 frames)
{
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
        // Parameters whose information can't be read are skipped, so a position in the result is
        // not always the controller's index.
        if (controller_->getParameterInfo(i, info) == sb::kResultOk)
            out.push_back(info);
    }
    return out;
}

// Makes names comparable regardless of case and spaces: "Make Up" and "makeup" fold to the same
// text.
std::string foldName(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // tolower is undefined for negative values, which plain char gives for bytes above 0x7F,
        // so the character goes through unsigned char.
        if (c != ' ')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Titles come first and ids second, so a parameter titled "3" is preferred to the one with id 3.
// Of several equal titles the first wins.
std::optional<vst::ParamID> Plugin::findParameter(std::string_view key) const
{
    const std::vector<vst::ParameterInfo> params = parameters();
    const std::string wanted = foldName(key);
    for (const vst::ParameterInfo& p : params) {
        if (foldName(toUtf8(p.title)) == wanted)
            return p.id;
    }
    vst::ParamID id = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // The whole key has to be a number: "12x" stops before the end and is refused. The id must
    // also belong to an existing parameter.
    if (ec == std::errc() && end == key.data() + key.size() && !key.empty()) {
        for (const vst::ParameterInfo& p : params) {
            if (p.id == id)
                return id;
        }
    }
    return std::nullopt;
}

// Asks the controller for the full parameter list on each call; an unknown id gives an empty text.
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
    // toUtf8 runs up to a 0, so one is forced into the last place in case the plug-in filled all
    // 128.
    text[127] = 0;
    return toUtf8(text);
}

std::optional<vst::ParamValue> Plugin::parseValue(vst::ParamID id, std::string_view text) const
{
    if (!controller_)
        return std::nullopt;
    std::u16string wide = toUtf16(text);
    // The interface takes a writable, terminated text, hence a copy with a 0 appended.
    std::vector<vst::TChar> buffer(wide.begin(), wide.end());
    buffer.push_back(0);
    vst::ParamValue value = 0.0;
    if (controller_->getParamValueByString(id, buffer.data(), value) != sb::kResultOk)
        return std::nullopt;
    return value;
}

// Stores the component's state only, without any the controller may keep. On failure the bytes are
// left as they were.
bool Plugin::saveState(std::vector<uint8_t>& bytes) const
{
    if (!component_)
        return false;
    MemoryStream stream;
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
    // A split controller does not see the component's new state by itself, so it is given the same
    // bytes, from the start again because setState has moved the position. The result returned is
    // the component's alone.
    if (r == sb::kResultOk && separateController_ && controller_) {
        stream.rewind();
        controller_->setComponentState(&stream);
    }
    return r;
}

}  // namespace corvane::vst3host
