// The editor view's user presets and dialogs: the folder and its files, loading and saving,
// and the save, replace, delete and alert dialogs' flow.
#include "view/PanelView.h"

#include "state/Dictionary.h"
#include "state/UserPresets.h"

#include <filesystem>

namespace corvane::view {

// [SECTION] user presets and dialogs -------------------------------------------------------------

std::string ZRCompressorVST3PanelView::userPresetFolder() const
{
    // Empty once the host is gone; callers take an empty string to mean that there is no folder.
    return hostAlive() ? desktop::state::userPresetFolder(host_->effect()) : std::string();
}

std::vector<desktop::state::UserPresetFile> ZRCompressorVST3PanelView::userPresetFiles() const
{
    const std::string folder = userPresetFolder();
    return folder.empty() ? std::vector<desktop::state::UserPresetFile>{} : desktop::state::userPresetFiles(folder);
}

// Loads first, so a file or number that yields no preset leaves the component and the view
// untouched. Then the host gets the values, the component its extra state, and last the view
// rereads what it shows.
void ZRCompressorVST3PanelView::applyUserPresetAt(const std::string& file, int32_t number)
{
    if (!hostAlive())
        return;
    auto preset = desktop::state::loadUserPreset(host_->effect(), file, number);
    if (!preset)
        return;
    // Taken before the host is called, because afterwards this may be gone. The expiry test must
    // come first, as hostAlive() already reads a member.
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    host_->applyUserPreset(preset->values, preset->preset);
    // The host may have closed the editor or terminated the component from its handler.
    if (weak.expired() || !hostAlive())
        return;
    host_->effect().readExtraState(*preset->dictionary, true);
    readValues();
}

void ZRCompressorVST3PanelView::saveUserPreset(const std::string& name)
{
    // Checked again here because a dialog's answer can arrive long after the question, when the
    // component has ended.
    if (!hostAlive())
        return;
    const desktop::state::SaveResult result =
        desktop::state::saveUserPreset(host_->effect(), userPresetFolder(), name);
    switch (result.status) {
    case desktop::state::SaveResult::Status::Saved: setNeedsFrame(); break;
    case desktop::state::SaveResult::Status::Failed: showAlert(desktop::state::kSaveFailedMessage, result.error); break;
    case desktop::state::SaveResult::Status::Blank: break;
    }
}

void ZRCompressorVST3PanelView::askToSave()
{
    DialogSpec spec;
    spec.title = "Save Preset";
    spec.message = "Save Preset";
    spec.informative = "Name of the preset";
    spec.hasField = true;
    spec.placeholder = "Preset name";
    // Handlers go by position: Save is button 0 and Cancel is 1, so reordering this list changes
    // what an answer does.
    spec.buttons = {{"Save", false}, {"Cancel", false}};
    // Locking this yields a pointer to the view's pointer; it tells whether the view still exists
    // but does not keep it alive.
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    showDialog(std::move(spec), [weak](const DialogResult& result) {
        const auto self = weak.lock();
        if (!self || result.button != 0)
            return;
        // A blank name closes the dialog and nothing else.
        if (const auto name = desktop::state::presetNameFromTyped(result.text))
            (*self)->saveOrAskToReplace(*name);
    });
}

void ZRCompressorVST3PanelView::saveOrAskToReplace(const std::string& name)
{
    const std::string folder = userPresetFolder();
    if (folder.empty())
        return;
    std::error_code ec;
    // Serves only the existence test; saveUserPreset gets the folder and name, not this path.
    const std::string path = folder + "/" + name + "." + desktop::state::kPresetExtension;
    // symlink_status does not follow links, so a link whose target is missing still counts as
    // taken and leads to the question.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        saveUserPreset(name);
        return;
    }
    // A slip of the keyboard must not cost a preset the user kept.
    DialogSpec spec;
    spec.title = "Save Preset";
    spec.message = "Replace \u00AB" + name + "\u00BB?";
    spec.informative = "A preset of that name exists. Replacing it changes it in every app that uses this plugin.";
    spec.buttons = {{"Replace", true}, {"Cancel", false}};
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    showDialog(std::move(spec), [weak, name](const DialogResult& result) {
        const auto self = weak.lock();
        // Goes straight to saving; through saveOrAskToReplace the file would be found again and
        // the question would repeat.
        if (self && result.button == 0)
            (*self)->saveUserPreset(name);
    });
}

void ZRCompressorVST3PanelView::askToDelete(const desktop::state::UserPresetFile& file)
{
    DialogSpec spec;
    spec.title = "Delete Preset";
    spec.message = "Delete \u00AB" + file.name + "\u00BB?";
    spec.informative = "The preset is removed from every app that uses this plugin.";
    spec.buttons = {{"Delete", true}, {"Cancel", false}};
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    // The path is copied, since the caller's file entry need not outlive the open dialog.
    showDialog(std::move(spec), [weak, path = file.path](const DialogResult& result) {
        const auto self = weak.lock();
        if (!self || result.button != 0 || !(*self)->hostAlive())
            return;
        // The current preset stays as it is, even when it was this one.
        const desktop::state::DeleteResult removed = desktop::state::deleteUserPreset(path);
        if (!removed.ok)
            (*self)->showAlert(desktop::state::kDeleteFailedMessage, removed.error);
        (*self)->setNeedsFrame();
    });
}

void ZRCompressorVST3PanelView::showAlert(const char* message, const std::string& error)
{
    DialogSpec spec;
    spec.title = message;
    spec.message = message;
    spec.informative = error;
    spec.buttons = {{"OK", false}};
    showDialog(std::move(spec), [](const DialogResult&) {});
}

// Wraps done so that each answer first resets the view's own state, and is dropped when the view
// no longer exists.
void ZRCompressorVST3PanelView::showDialog(DialogSpec spec, std::function<void(const DialogResult&)> done)
{
    // One dialog at a time: a request made while another is open is discarded, not queued, and its
    // done never runs.
    if (dialogOpen_ || !platform_ || !hostAlive())
        return;
    std::weak_ptr<ZRCompressorVST3PanelView*> weak = self_;
    // The answer must come after this call returns; from inside it, the assignment would overwrite
    // the cleared flag.
    dialogOpen_ = platform_->showDialog(std::move(spec), [weak, done = std::move(done)](const DialogResult& result) {
        const auto self = weak.lock();
        if (!self)
            return;
        (*self)->dialogOpen_ = false;
        (*self)->setNeedsFrame();
        // Runs last, with dialogOpen_ already false, so done can open a follow-up such as the
        // replace question or a failure alert.
        done(result);
    });
}

void ZRCompressorVST3PanelView::cancelDialog()
{
    if (!dialogOpen_)
        return;
    // Lowered before the platform is called, so anything closeDialog calls back into finds no
    // dialog open.
    dialogOpen_ = false;
    if (platform_)
        platform_->closeDialog();
}

}  // namespace corvane::view
