/*
 * Carries the editor's edits into the effect and out to the host as gestures, and joins the
 * editor's parameter menu with the host's own. Single edits and presets share one path:
 * presetEdits wraps each value in beginEdit, performEdit and endEdit. All of it goes through
 * component_, which detach sets to null, so presetEdits tests it after each gesture and the preset
 * methods test it before they mark the preset. The single value methods do not test it: alive()
 * must be true when they are called.
 */
#include "vst3/VST3ViewHost.h"

#include "vst3/Utf16.h"
#include "vst3/ZRVST3Effect.h"

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstcontextmenu.h"

#include <functional>
#include <string>

namespace corvane::vst3 {

using namespace Steinberg;

namespace {

// Runs the editor's items when the host's menu shows them; tags are 1 + the item's index.
class EditorMenuTarget final : public FObject, public Vst::IContextMenuTarget {
public:
    explicit EditorMenuTarget(std::vector<std::function<void()>> actions) : actions_(std::move(actions)) {}
    tresult PLUGIN_API executeMenuItem(int32 tag) SMTG_OVERRIDE
    {
        if (tag < 1 || static_cast<size_t>(tag) > actions_.size())
            return kResultFalse;
        // The action is copied out of the vector, so the callable lives through its own call. An
        // item without an action does nothing and still counts as handled.
        if (const auto action = actions_[static_cast<size_t>(tag - 1)])
            action();
        return kResultTrue;
    }
    OBJ_METHODS(EditorMenuTarget, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Vst::IContextMenuTarget)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    std::vector<std::function<void()>> actions_;
};

Vst::IContextMenuItem menuItemOf(const std::string& title, int32 tag, int32 flags)
{
    Vst::IContextMenuItem item{};
    // At most 127 units and the terminator fit the name; a title that is not valid UTF-8 becomes
    // an empty name.
    utf8ToUtf16(title, item.name, 128);
    item.tag = tag;
    item.flags = flags;
    return item;
}

}  // namespace

bool VST3ViewHost::hostParameterMenu(uint32_t id, const std::vector<desktop::Effect::MenuItem>& ours, float x,
                                     float y, std::vector<desktop::Effect::MenuItem>& hostItems, bool& shown)
{
    // Returning false means the host gave no menu; true with shown false means its items are in
    // hostItems for the editor to show; true with shown true means the host's menu was popped up.
    shown = false;
    if (!component_ || !plugView_)
        return false;
    FUnknownPtr<Vst::IComponentHandler3> handler(component_->editorHandler());
    if (!handler)
        return false;
    const Vst::ParamID paramId = id;
    IPtr<Vst::IContextMenu> menu = owned(handler->createContextMenu(plugView_, &paramId));
    if (!menu)
        return false;

    // The host's items go into our menu when every one of them can be run through its target.
    struct HostItem {
        Vst::IContextMenuItem item;
        IPtr<Vst::IContextMenuTarget> target;
    };
    std::vector<HostItem> items;
    bool targeted = true;
    const int32 count = menu->getItemCount();
    for (int32 i = 0; i < count; ++i) {
        HostItem h{};
        Vst::IContextMenuTarget* target = nullptr;
        if (menu->getItem(i, h.item, &target) != kResultOk)
            continue;
        h.target = target;
        const bool separator = (h.item.flags & Vst::IContextMenuItem::kIsSeparator) != 0;
        // One plain item without a target is enough to rule out the editor's own menu. Separators
        // need no target, and items that getItem fails on are skipped and do not count.
        targeted = targeted && (separator || target);
        items.push_back(h);
    }
    if (targeted) {
        for (const HostItem& h : items) {
            desktop::Effect::MenuItem entry;
            if (h.item.flags & Vst::IContextMenuItem::kIsSeparator) {
                entry.section = true;  // untitled and empty: a separator between the host's groups
            } else {
                char title[512];
                // The buffer holds any name: 127 UTF-16 units take at most 3 bytes each, 381 in
                // all. A lone surrogate leaves the title empty.
                entry.title = utf16ToUtf8(h.item.name, title, sizeof title) ? title : "";
                entry.checked = (h.item.flags & Vst::IContextMenuItem::kIsChecked) != 0;
                entry.enabled = (h.item.flags & Vst::IContextMenuItem::kIsDisabled) == 0;
                // The action holds references to both the target and the menu, so the item can
                // still be run after this method has returned.
                entry.action = [target = h.target, tag = h.item.tag, menu] { target->executeMenuItem(tag); };
            }
            hostItems.push_back(std::move(entry));
        }
        return true;
    }

    // Only the host can run its items: ours go into its menu, after its own.
    std::vector<std::function<void()>> actions;
    for (const desktop::Effect::MenuItem& item : ours)
        actions.push_back(item.action);
    auto* target = new EditorMenuTarget(std::move(actions));
    if (count > 0)
        menu->addItem(menuItemOf("", 0, Vst::IContextMenuItem::kIsSeparator), nullptr);
    for (size_t i = 0; i < ours.size(); ++i) {
        const int32 flags = (ours[i].enabled ? 0 : Vst::IContextMenuItem::kIsDisabled) |
                            (ours[i].checked ? Vst::IContextMenuItem::kIsChecked : 0);
        // Tags start at 1 to match executeMenuItem: ours[0] goes out with tag 1 and comes back to
        // actions_[0].
        menu->addItem(menuItemOf(ours[i].title, static_cast<int32>(i + 1), flags), target);
    }
    // Gives up the reference from new; from here the target lives by the references the menu's
    // items hold.
    target->release();
    menu->popup(static_cast<UCoord>(x), static_cast<UCoord>(y));
    shown = true;
    return true;
}

desktop::Effect& VST3ViewHost::effect()
{
    return component_->effect();
}

float VST3ViewHost::value(uint32_t id)
{
    return component_->effect().value(id);
}

void VST3ViewHost::beginEdit(uint32_t id)
{
    component_->beginEdit(id);
}

void VST3ViewHost::performEdit(uint32_t id, float plain)
{
    const desktop::ParamSpec* spec = component_->effect().param(id);
    if (!spec)
        return;
    const double normalized = spec->toNormalized(plain);
    // The component takes the value before the host hears of it, so a host that reads the
    // parameter from inside performEdit finds the new one.
    component_->setParamNormalized(id, normalized);
    component_->performEdit(id, normalized);
}

void VST3ViewHost::endEdit(uint32_t id)
{
    component_->endEdit(id);
}

void VST3ViewHost::presetEdits(const desktop::ValueList& values)
{
    for (const auto& [id, plain] : values) {
        beginEdit(id);
        performEdit(id, plain);
        endEdit(id);
        // A host may terminate the component from inside its handler.
        if (!component_)
            return;
    }
}

void VST3ViewHost::selectFactoryPreset(int index)
{
    desktop::Effect& fx = component_->effect();
    if (index < 0 || static_cast<size_t>(index) >= fx.presets().size())
        return;
    // Copied before the edits, because they run host code that can detach the component.
    const std::string name = fx.presets()[static_cast<size_t>(index)].name;
    presetEdits(fx.presetValues(index));
    if (component_)
        component_->effect().setCurrentPreset({index, name});
}

void VST3ViewHost::applyUserPreset(const desktop::ValueList& values, const desktop::PresetInfo& info)
{
    presetEdits(values);
    if (component_)
        component_->effect().setCurrentPreset(info);
}

}  // namespace corvane::vst3
