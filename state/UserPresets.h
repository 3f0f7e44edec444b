// User presets: one property-list file per preset in a per-user folder that every host of
// the plug-in shares. This is the file side only; the editor's menu and dialogs call it and
// show what it answers. Everything here runs on the main thread and blocks only on the local
// file system.
//
// A preset is "<name>.zrpreset" holding the state dictionary (no bypass entry) plus "name".
// Files are listed in file-manager order, and the file at position k of that list is preset
// number -(k + 1): numbers are positions, so adding or removing a file renumbers the rest.
//
// The editor's preset menu, in order:
//   folder = userPresetFolder(effect)
//   files  = userPresetFiles(folder)              // item k: files[k].name, userPresetNumber(k)
//   load   : if (auto p = loadUserPreset(effect, files[k].path, userPresetNumber(k))) {
//                host.applyUserPreset(p->values, p->preset);
//                effect.readExtraState(*p->dictionary, true);
//            }
//   save   : r = saveUserPreset(effect, folder, typedText)
//            Failed -> alert kSaveFailedMessage with r.error; Saved -> redraw; Blank -> nothing
//   delete : r = deleteUserPreset(files[k].path)
//            !r.ok -> alert kDeleteFailedMessage with r.error; redraw either way
#pragma once

#include "effect/Effect.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop::state {

class Dictionary;

inline constexpr char kPresetExtension[] = "zrpreset";
// The message texts of the two alerts; the system's description goes below them.
inline constexpr char kSaveFailedMessage[] = "The preset could not be saved.";
inline constexpr char kDeleteFailedMessage[] = "The preset could not be deleted.";

struct UserPresetFile {
    std::string path;  // folder + "/" + name + ".zrpreset"
    std::string name;  // the preset's name: the file name without the extension
};

// $XDG_DATA_HOME (when set and absolute, else ~/.local/share), then "Audio/Presets/Corvane
// Dezuv" and the effect's presetFolder(), without redundant separators or dot components.
// Empty when there is no home folder to be found.
std::string userPresetFolder(const Effect& effect);

// The presets in the folder, in file-manager order: regular files, or links to them, named
// exactly "<name>.zrpreset" with a non-empty UTF-8 name, that read as a preset (see
// readPresetFile). Everything else is skipped; a missing folder gives an empty list.
// Temporary files of saves whose process is gone (killed mid-save) are removed on the way.
std::vector<UserPresetFile> userPresetFiles(const std::string& folder);

constexpr int32_t userPresetNumber(size_t position)
{
    return -static_cast<int32_t>(position) - 1;
}

// Case-insensitive, embedded numbers by value, accents beside their base letters; the same
// under every process locale. Names that collate alike fall back to their bytes, so the
// order is total and the numbering the same in every host.
bool presetNameLess(std::string_view a, std::string_view b);

// A binary or XML property list whose root is a dictionary, through the checks of the saved
// state. Files that are not regular, are empty or are larger than kMaxPayloadBytes are
// refused without being read.
std::unique_ptr<Dictionary> readPresetFile(const std::string& path);

struct LoadedUserPreset {
    ValueList values;  // saved, non-view parameters of the file, unclamped, in parameter order
    PresetInfo preset;  // {number, the file's preset name}
    std::unique_ptr<Dictionary> dictionary;  // for Effect::readExtraState(*dictionary, true)
};

// What applying the preset file takes; nullopt when the file does not read as a preset.
// Nothing is changed here: values and preset go to ViewHost::applyUserPreset, which turns
// each value into a host edit (clamped by the effect) and then makes the preset current.
std::optional<LoadedUserPreset> loadUserPreset(const Effect& effect, const std::string& path, int32_t number);

// The name as typed: white space and line breaks trimmed from both ends, every "/" turned
// into "-"; nullopt when nothing is left.
std::optional<std::string> presetNameFromTyped(std::string_view typed);

struct SaveResult {
    enum class Status { Blank, Saved, Failed };
    Status status = Status::Blank;
    std::string error;    // Failed: the system's description of the failure
    UserPresetFile file;  // Saved: the file written
    PresetInfo preset;    // Saved: the effect's new current preset
};

// Runs once the temporary file is written and flushed, before it replaces the target; an
// errno other than 0 fails the save at that point. For tests.
using SaveFault = std::function<int(const std::string& temporaryPath)>;

// Writes the effect's current settings as the preset typedName (see presetNameFromTyped) and
// makes it the current preset, numbered by its place among the folder's presets. The file is
// written to a temporary file in the folder, flushed and renamed over any file of that name,
// so a failure at any point leaves the old file whole. A preset that is a symbolic link is
// written through: the same replacement happens in the folder of the file it names, and the
// link stays. An existing file's permission bits are kept. On failure the temporary file is
// removed and the previous current preset restored; the error is that of the step that
// failed (making the folder included). A name that is not UTF-8 or holds a control character
// fails with EINVAL. A blank name changes nothing.
// [main thread, live host]
SaveResult saveUserPreset(Effect& effect, const std::string& folder, std::string_view typedName,
                          const SaveFault& fault = {});

struct DeleteResult {
    bool ok = false;
    std::string error;  // when !ok: the system's description of the failure
};

// Removes the file (a link, not its target). The effect's current preset is left alone.
DeleteResult deleteUserPreset(const std::string& path);

}  // namespace corvane::desktop::state
