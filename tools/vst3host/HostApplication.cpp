// The host's component handler (the plug-in's edits and restart requests) and host application.
#include "tools/vst3host/Host.h"
#include "tools/vst3host/Interfaces.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace corvane::vst3host {

// Records what a plug-in asks of its host so that the calling program can inspect it. Edit and
// restart callbacks pass through record() into calls_ under lock_, and calls() returns a copy made
// under the same lock, which later callbacks cannot change. Context menus stay off until
// offerContextMenus() stores their titles; createContextMenu() then builds menus from them, and
// popup() and executeMenuItem() only note what they were given. The host application gives its
// name and can hand out a run loop through queryInterface().
std::vector<ComponentHandler::Call> ComponentHandler::calls() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

void ComponentHandler::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

// Counts restart calls whose flags contain all bits of mask: with mask 6, flags 7 count and flags
// 4 do not. A mask of 0 matches every recorded restart.
int ComponentHandler::restarts(sb::int32 mask) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) {
        return c.kind == Kind::restart && (c.flags & mask) == mask;
    }));
}

// Takes lock_ itself, and std::mutex is not recursive, so a caller must not already hold it.
void ComponentHandler::record(Call call)
{
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
}

sb::tresult PLUGIN_API ComponentHandler::beginEdit(vst::ParamID id)
{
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

sb::tresult PLUGIN_API ComponentHandler::restartComponent(sb::int32 flags)
{
    record({Kind::restart, 0, 0.0, flags});
    return sb::kResultOk;
}

// Clears *obj before matching, so a refused request leaves null there. A successful one goes
// through answer(), which adds a reference that the caller must release.
sb::tresult PLUGIN_API ComponentHandler::queryInterface(const sb::TUID iid, void** obj)
{
    if (!obj)
        return sb::kInvalidArgument;
    *obj = nullptr;
    if (same(iid, sb::FUnknown_iid) || same(iid, vst::IComponentHandler_iid))
        return answer<vst::IComponentHandler>(this, obj);
    // IComponentHandler3 is refused until offerContextMenus() has run, so call that before the
    // plug-in asks for the interface.
    if (offersMenus_ && same(iid, vst::IComponentHandler3_iid))
        return answer<vst::IComponentHandler3>(this, obj);
    return sb::kNoInterface;
}

ComponentHandler::~ComponentHandler() = default;

// The titles and the targeted flag shape only menus created later; existing menus keep the items
// they were built with.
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
    // menus_ owns the menu through a unique_ptr, so the raw pointer returned below stays valid
    // when the vector grows. A null paramID becomes kNoParamId.
    menus_.push_back(std::make_unique<ContextMenu>(paramID ? *paramID : vst::kNoParamId, menuTitles_, menuTargeted_));
    menus_.back()->addRef();  // the caller's reference
    return menus_.back().get();
}

// Fills the menu with the host's own items. Two titles get the tags 100 and 101; when targeted,
// the menu itself is the target of each and so receives executeMenuItem(), otherwise the items
// have no target and choose() refuses them.
ContextMenu::ContextMenu(vst::ParamID id, const std::vector<std::string>& titles, bool targeted) : param_(id)
{
    for (size_t i = 0; i < titles.size(); ++i) {
        Item item{};
        copyString128(titles[i], item.name);
        item.tag = static_cast<sb::int32>(100 + i);
        addItem(item, targeted ? this : nullptr);
    }
}

// Gives back the reference that addItem() took for each entry still in the list.
ContextMenu::~ContextMenu()
{
    for (const Entry& e : items_)
        if (e.target)
            e.target->release();
}

std::vector<std::string> ContextMenu::titles() const
{
    std::vector<std::string> out;
    for (const Entry& e : items_)
        out.push_back((e.item.flags & Item::kIsSeparator) ? "--" : toUtf8(e.item.name));
    return out;
}

// Acts as the user picking the entry at index, counted over the current items_, so a removal
// shifts later indexes. Returns false for an index out of range, an entry without a target, or a
// target that does not answer kResultOk.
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
    // The target is handed out without an added reference; the entry keeps its own.
    if (target)
        *target = items_[static_cast<size_t>(index)].target;
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ContextMenu::addItem(const Item& item, vst::IContextMenuTarget* target)
{
    if (target)
        target->addRef();
    items_.push_back({item, target});
    return sb::kResultOk;
}

sb::tresult PLUGIN_API ContextMenu::removeItem(const Item& item, vst::IContextMenuTarget* target)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        // Tag and target must both match, and only the first such entry goes. The loop returns
        // right after erase(), since the iterator is no longer valid then.
        if (it->item.tag == item.tag && it->target == target) {
            if (target)
                target->release();
            items_.erase(it);
            return sb::kResultOk;
        }
    }
    return sb::kResultFalse;
}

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

// Creates nothing: *obj is set to null and each request gets kResultFalse.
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
    // The run loop is a separate object, so it answers for itself and the reference is counted by
    // its own queryInterface().
    if (offerRunLoop_ && same(iid, sb::Linux::IRunLoop_iid))
        return runLoop_.queryInterface(iid, obj);
    return sb::kNoInterface;
}

}  // namespace corvane::vst3host
