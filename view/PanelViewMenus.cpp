// The editor view's edits and menus: writes through the host, the parameter, view and
// preset menus built as data, and typed values.
#include "view/PanelView.h"

#include "effect/Basics.h"
#include "effect/ParamTable.h"
#include "effect/ValueText.h"
#include "state/UserPresets.h"

#include <algorithm>
#include <cmath>

namespace corvane::view {

namespace {

using desktop::endsWith;
using desktop::flipped;

}  // namespace

// [SECTION] edits and menus ---------------------------------------------------------------------

void ZRCompressorVST3PanelView::writeParam(uint32_t id, float value)
{
    if (!hostAlive())
        return;
    // The three calls form one complete gesture, so each write reaches the host as an edit of its
    // own. The value goes out as given: range checks are the caller's task, as in applyTypedValue.
    host_->beginEdit(id);
    host_->performEdit(id, value);
    host_->endEdit(id);
    // The cache follows at once, so a menu built before the next readValues already shows the new
    // value.
    if (id < values_.size())
        values_[id] = value;
    if (id >= ZRViewOptionFirst && id <= ZRViewOptionLast)
        viewOptions_[id - ZRViewOptionFirst] = value;
}

void ZRCompressorVST3PanelView::applyEffectEdits()
{
    if (!hostAlive())
        return;
    // The edits are taken into a local list before the first is written, so the loop does not
    // depend on the effect's own list while the host is being called. Should the component go away
    // midway, writeParam ignores the rest.
    desktop::ValueList edits;
    host_->effect().takeEdits(edits);
    for (const auto& [id, value] : edits)
        writeParam(id, value);
}

// Wraps an action for use in a menu. After the action it writes out the edits the effect has
// gathered and asks for a frame, so the actions need do neither themselves. An empty action is
// allowed and still gets this follow-up.
std::function<void()> ZRCompressorVST3PanelView::runMenuItem(std::function<void()> action)
{
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    return [weak, action = std::move(action)] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (action)
            action();
        // The action may have been a preset choice that ended in a host call tearing the
        // view down; look again.
        if (weak.expired())
            return;
        (*self)->applyEffectEdits();
        (*self)->setNeedsFrame();
    };
}

// The value is fixed when the menu is built: a switch writes the opposite of what it showed on
// opening, even if the parameter has changed since.
std::function<void()> ZRCompressorVST3PanelView::writer(uint32_t id, float value)
{
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    return runMenuItem([weak, id, value] {
        if (const auto self = weak.lock())
            (*self)->writeParam(id, value);
    });
}

void ZRCompressorVST3PanelView::addChoices(MenuEntry& entry, const desktop::ParamSpec& spec, float current,
                                           float firstValue)
{
    // Rounding finds the nearest entry for a value that is slightly off: with firstValue 1, a
    // current value of 1.98 gives index 1, the entry that writes 2. An index outside the list
    // checks nothing and leaves the subtitle unset.
    const long selected = std::lround(current - firstValue);
    for (size_t i = 0; i < spec.list.size(); ++i) {
        MenuEntry item = menuItem(spec.list[i], writer(spec.id, firstValue + static_cast<float>(i)));
        item.checked = static_cast<long>(i) == selected;
        entry.submenu.push_back(std::move(item));
    }
    if (selected >= 0 && static_cast<size_t>(selected) < spec.list.size())
        entry.subtitle = spec.list[static_cast<size_t>(selected)];
}

MenuEntry ZRCompressorVST3PanelView::menuItemFor(const desktop::ParamSpec& spec)
{
    const float cur = cachedValue(spec.id);
    MenuEntry entry;
    entry.title = spec.name;
    // Tested before the switch case below, so such a parameter gets a plain line without a check
    // mark; choosing it flips the value.
    if (endsWith(spec.dawIdentifier, "Reset")) {
        entry.action = writer(spec.id, flipped(cur));
        return entry;
    }
    // A list of exactly Off and On becomes one line to check, not a submenu of two.
    const bool offOn = spec.list.size() == 2 && spec.list[0] == "Off" && spec.list[1] == "On";
    if (spec.unit == ZRUnitBoolean || offOn) {
        entry.checked = cur >= 0.5f;
        entry.action = writer(spec.id, flipped(cur));
        return entry;
    }
    entry.hasSubmenu = true;
    if (!spec.list.empty()) {
        addChoices(entry, spec, cur, spec.minValue);
        return entry;
    }
    // Without a live effect there is nothing to format values with, so the entries fall back to
    // plain numbers and the subtitle stays unset.
    const desktop::Effect* effect = hostAlive() ? &host_->effect() : nullptr;
    for (float v : menuCandidates(spec)) {
        MenuEntry item = menuItem(effect ? stringFor(*effect, spec, v) : std::to_string(v), writer(spec.id, v));
        // The tolerance is a thousandth of the candidate, but at least 0.0001: a candidate of 1000
        // is checked from 999 to 1001, while a candidate of 0 needs a value within 0.0001.
        item.checked = std::fabs(v - cur) <= std::max(0.001f * std::fabs(v), 0.0001f);
        entry.submenu.push_back(std::move(item));
    }
    // Shows the current value even when it matches none of the candidates.
    if (effect)
        entry.subtitle = stringFor(*effect, spec, cur);
    return entry;
}

// Entries count from 0 here, whereas menuItemFor counts from the parameter's minimum.
MenuEntry ZRCompressorVST3PanelView::viewItemFor(const desktop::ParamSpec& spec)
{
    const float cur = cachedValue(spec.id);
    MenuEntry entry;
    entry.title = spec.name;
    if (spec.list.empty()) {
        entry.checked = cur >= 0.5f;
        entry.action = writer(spec.id, flipped(cur));
    } else {
        entry.hasSubmenu = true;
        addChoices(entry, spec, cur, 0.0f);
    }
    return entry;
}

Menu ZRCompressorVST3PanelView::parameterMenu(uint32_t id)
{
    Menu menu;
    const desktop::ParamSpec* spec = hostAlive() ? host_->effect().param(id) : nullptr;
    if (!spec)
        return menu;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    // The action keeps the id, not the spec pointer; askForValue looks the parameter up again when
    // the entry is chosen.
    menu.push_back(menuItem("Enter Value\u2026", runMenuItem([weak, id] {
        if (const auto self = weak.lock())
            (*self)->askForValue(id);
    })));
    MenuEntry reset = menuItem("Reset to Default", writer(id, spec->defaultValue));
    menu.push_back(std::move(reset));
    return menu;
}

void ZRCompressorVST3PanelView::askForValue(uint32_t id, const std::string& refused)
{
    const desktop::ParamSpec* spec = hostAlive() ? host_->effect().param(id) : nullptr;
    if (!spec)
        return;
    const desktop::Effect& effect = host_->effect();
    DialogSpec dialog;
    dialog.title = "Enter Value";
    dialog.message = spec->name;
    dialog.informative = stringFor(effect, *spec, spec->minValue) + " to " + stringFor(effect, *spec, spec->maxValue);
    // The refused text goes in front of the range, so the user sees both what was wrong and what
    // is accepted.
    if (!refused.empty())
        dialog.informative = "\u00AB" + refused + "\u00BB is not a value. " + dialog.informative;
    dialog.hasField = true;
    dialog.text = refused.empty() ? stringFor(effect, *spec, cachedValue(id)) : refused;
    dialog.buttons = {{"Set", false}, {"Cancel", false}};
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    showDialog(std::move(dialog), [weak, id](const DialogResult& result) {
        const auto self = weak.lock();
        // Button 0 is "Set", the first in the list above; other results leave the value alone.
        if (!self || result.button != 0)
            return;
        // Asked again with the text kept, so a slip costs no retyping and changes nothing.
        if (!(*self)->applyTypedValue(id, result.text))
            (*self)->askForValue(id, result.text);
    });
}

// False also covers a component that is gone or an unknown id. askForValue then stops at its own
// check, so its retry cannot go round forever.
bool ZRCompressorVST3PanelView::applyTypedValue(uint32_t id, const std::string& text)
{
    const desktop::ParamSpec* spec = hostAlive() ? host_->effect().param(id) : nullptr;
    if (!spec)
        return false;
    // NaN has to be refused here because std::clamp would hand it through unchanged. An infinity
    // may pass, as the clamp turns it into an end of the range; likewise 25 in a range of 0 to 10
    // is written as 10.
    const std::optional<float> plain = desktop::parseValueText(*spec, text);
    if (!plain || std::isnan(*plain))
        return false;
    writeParam(id, std::clamp(*plain, spec->minValue, spec->maxValue));
    setNeedsFrame();
    return true;
}

Menu ZRCompressorVST3PanelView::presetMenu()
{
    Menu menu;
    if (!hostAlive())
        return menu;
    desktop::Effect& effect = host_->effect();
    const desktop::PresetInfo current = effect.currentPreset();

    addHeader(menu, "Factory Presets");
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    const auto& presets = effect.presets();
    for (size_t i = 0; i < presets.size(); ++i) {
        const int index = static_cast<int>(i);
        MenuEntry item = menuItem(presets[i].name, runMenuItem([weak, index] {
            const auto self = weak.lock();
            if (!self || !(*self)->host_ || !(*self)->host_->alive())
                return;
            (*self)->host_->selectFactoryPreset(index);
            (*self)->readValues();
        }));
        // Number and name must both agree for the check mark.
        item.checked = current.number == index && current.name == presets[i].name;
        menu.push_back(std::move(item));
    }

    const std::vector<desktop::state::UserPresetFile> files = userPresetFiles();
    if (!files.empty()) {
        addHeader(menu, "User Presets");
        for (size_t k = 0; k < files.size(); ++k) {
            // The number comes from the file's position in this list, which shifts as files come
            // and go. Comparing the name as well keeps the mark off a different file that now has
            // the same position.
            const int32_t number = desktop::state::userPresetNumber(k);
            MenuEntry item = menuItem(files[k].name, runMenuItem([weak, path = files[k].path, number] {
                if (const auto self = weak.lock())
                    (*self)->applyUserPresetAt(path, number);
            }));
            item.checked = current.number == number && current.name == files[k].name;
            menu.push_back(std::move(item));
        }
    }

    addHeader(menu, "");
    MenuEntry save = menuItem("Save Preset\u2026", runMenuItem([weak] {
        if (const auto self = weak.lock())
            (*self)->askToSave();
    }));
    menu.push_back(std::move(save));
    if (!files.empty()) {
        MenuEntry remove;
        remove.title = "Delete Preset";
        remove.hasSubmenu = true;
        // Each action holds its own copy of the file entry, since the list ends with this function
        // and the menu outlives it.
        for (const desktop::state::UserPresetFile& file : files)
            remove.submenu.push_back(menuItem(file.name, runMenuItem([weak, file] {
                if (const auto self = weak.lock())
                    (*self)->askToDelete(file);
            })));
        menu.push_back(std::move(remove));
    }

    // Headings appear in the order their groups first occur: parameters in groups A, B, A give A
    // then B, with both A parameters under one heading. View-only parameters are left to the View
    // section, and those without a group get no line.
    std::vector<std::string> groups;
    for (const desktop::ParamSpec& spec : effect.params()) {
        if (spec.viewOnly || !spec.inMenu || spec.group.empty())
            continue;
        if (std::find(groups.begin(), groups.end(), spec.group) == groups.end())
            groups.push_back(spec.group);
    }
    for (const std::string& group : groups) {
        addHeader(menu, group);
        // The same conditions as in the collecting loop, so no heading stands without at least one
        // entry.
        for (const desktop::ParamSpec& spec : effect.params())
            if (!spec.viewOnly && spec.inMenu && spec.group == group)
                menu.push_back(menuItemFor(spec));
    }

    static constexpr uint32_t kViewOrder[] = {ZRViewSplitLR,  ZRViewHistory,    ZRViewMeters,   ZRViewPeakHold,
                                              ZRViewBeatGrid, ZRViewBeatSource, ZRViewFrameRate};
    // The heading waits for the first option the effect has; an effect with none of them gets no
    // View section.
    bool header = false;
    for (uint32_t id : kViewOrder) {
        const desktop::ParamSpec* spec = effect.param(id);
        if (!spec)
            continue;
        if (!header) {
            addHeader(menu, "View");
            header = true;
        }
        menu.push_back(viewItemFor(*spec));
    }
    return menu;
}

void ZRCompressorVST3PanelView::showPresetMenu()
{
    if (!hostAlive())
        return;
    // Built anew on each opening, so the check marks and the list of files are those of this
    // moment.
    Menu menu = presetMenu();
    const Rect preset = presetRect();
    if (platform_)
        platform_->popUp(std::move(menu), preset.x, preset.y + preset.h, -1);
}

void ZRCompressorVST3PanelView::showMenuFor(const Anchor& anchor)
{
    Menu menu;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    for (size_t i = 0; i < anchor.items.size(); ++i) {
        const int index = static_cast<int>(i);
        // The name is copied because the anchor belongs to the caller and may be gone when the
        // entry is chosen. The choice goes to the panel by anchor name and index, not through
        // writeParam.
        MenuEntry item = menuItem(anchor.items[i], runMenuItem([weak, name = anchor.name, index] {
            const auto self = weak.lock();
            if (self && (*self)->hostAlive())
                ZRPanelMenuChoose((*self)->panel_, name.c_str(), index);
        }));
        item.checked = index == anchor.selected;
        menu.push_back(std::move(item));
    }
    // A valid selection places that entry at the anchor's lower edge: with four items and 2
    // selected, entry 2 lands there. With -1 or an index past the end, the menu's top does.
    const bool positioned = anchor.selected >= 0 && static_cast<size_t>(anchor.selected) < anchor.items.size();
    if (platform_)
        platform_->popUp(std::move(menu), anchor.rect.x, anchor.rect.y + anchor.rect.h,
                         positioned ? anchor.selected : -1);
}

}  // namespace corvane::view
