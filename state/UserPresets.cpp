// [SECTION] names: order, typed names, file names
// [SECTION] folder
// [SECTION] reading and listing
// [SECTION] saving
// [SECTION] deleting

#include "state/UserPresets.h"

#include "state/Dictionary.h"
#include "state/State.h"
#include "state/Text.h"

#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

namespace corvane::desktop::state {

namespace {

constexpr char kNameKey[] = "name";
constexpr char kVendorFolder[] = "Audio/Presets/Corvane Dezuv";
constexpr std::string_view kSuffix = ".zrpreset";
static_assert(kSuffix.substr(1) == std::string_view(kPresetExtension));

std::string describe(int error)
{
    return std::system_category().message(error);
}

}  // namespace

// [SECTION] names -----------------------------------------------------------------------------

namespace {

// ICU's root collation with numeric ordering at secondary strength: what a file manager
// shows (case ignored, "Bass 2" before "Bass 10", "Émile" among the e's), and unlike the C
// library's collation it does not follow the process locale, so every host numbers the same
// folder the same way. One collator per sort keeps concurrent callers apart.
class NameOrder {
public:
    NameOrder()
    {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open("", &status);
        // Each call does nothing once status holds a failure.
        ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        if (U_FAILURE(status) && collator_) {
            ucol_close(collator_);
            collator_ = nullptr;
        }
    }
    ~NameOrder()
    {
        if (collator_)
            ucol_close(collator_);
    }
    NameOrder(const NameOrder&) = delete;
    NameOrder& operator=(const NameOrder&) = delete;

    // Names are well-formed UTF-8 and far below 2^31 bytes (file names).
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (collator_) {
            UErrorCode status = U_ZERO_ERROR;
            const UCollationResult r = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()),
                                                        b.data(), static_cast<int32_t>(b.size()), &status);
            if (U_SUCCESS(status) && r != UCOL_EQUAL)
                return r == UCOL_LESS;
        }
        return a < b;
    }

private:
    UCollator* collator_ = nullptr;
};

// "<name>.zrpreset" -> name; nothing for other files, an empty name or a name that is not
// UTF-8 (it could be neither shown nor stored in a state).
std::optional<std::string> presetNameOfFile(std::string_view fileName)
{
    if (fileName.size() <= kSuffix.size() || fileName.substr(fileName.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    const std::string_view name = fileName.substr(0, fileName.size() - kSuffix.size());
    if (!isUtf8(name))
        return std::nullopt;
    return std::string(name);
}

std::string_view fileNameOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ICU is linked into each plug-in module with its symbols hidden, so the caches its collation
// keeps are the module's alone: they go when the module is unloaded, whichever format loaded
// it, instead of leaking at every unload (nothing in the module uses ICU after this runs).
struct CollationCachesRelease {
    ~CollationCachesRelease() { u_cleanup(); }
} gCollationCachesRelease;

}  // namespace

bool presetNameLess(std::string_view a, std::string_view b)
{
    return NameOrder()(a, b);
}

std::optional<std::string> presetNameFromTyped(std::string_view typed)
{
    const auto* s = reinterpret_cast<const uint8_t*>(typed.data());
    const auto length = static_cast<int32_t>(std::min<size_t>(typed.size(), INT32_MAX));
    // White_Space as Unicode defines it: the ASCII spaces and line breaks, no-break and
    // ideographic spaces, U+2028/U+2029. Ill-formed bytes decode as negative, never as space.
    int32_t begin = -1;
    int32_t end = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            if (begin < 0)
                begin = at;
            end = i;
        }
    }
    if (begin < 0)
        return std::nullopt;
    std::string name(typed.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

// [SECTION] folder ----------------------------------------------------------------------------

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// Each missing folder on the way is created private to the user, as the XDG base directory
// rules ask. Answers 0 or the errno of the mkdir that failed: a later step in a folder that
// is not there would only say "No such file or directory".
int makeFolders(const std::string& folder)
{
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string prefix = folder.substr(0, at);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (at == std::string::npos)
            return 0;
    }
}

}  // namespace

std::string userPresetFolder(const Effect& effect)
{
    namespace fs = std::filesystem;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (dataHome && dataHome[0] == '/') {
        base = dataHome;  // relative values are invalid and ignored
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return {};
        base = fs::path(home) / ".local/share";
    }
    const char* own = effect.presetFolder();
    std::string folder = (base / kVendorFolder / (own ? own : "")).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// [SECTION] reading and listing -------------------------------------------------------------

namespace {

constexpr std::string_view kTemporaryPrefix = ".zrpreset-";
constexpr std::string_view kTemporarySuffix = ".saving";

// The writer's process id in a temporary name of ours, ".zrpreset-<pid>-<n>-<hex>.saving".
std::optional<pid_t> writerOfTemporary(std::string_view fileName)
{
    if (!fileName.starts_with(kTemporaryPrefix) || !fileName.ends_with(kTemporarySuffix))
        return std::nullopt;
    std::string_view rest = fileName.substr(kTemporaryPrefix.size());
    rest.remove_suffix(kTemporarySuffix.size());
    long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' || pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// A temporary file untouched for this long belongs to no save still running: a save writes a
// few kilobytes and renames them at once. The age matters because a host in another process
// namespace (a sandboxed one) shares the folder but not our view of its process ids.
constexpr time_t kAbandonedAfterSeconds = 600;

// A save killed between creating its temporary file and renaming it leaves the file behind.
// Once its writer is gone nobody can still be writing it; a live writer (ours included), one
// this process may not signal, or a file written in the last minutes keeps its file.
void removeAbandonedTemporary(int folderFd, const char* fileName)
{
    const std::optional<pid_t> writer = writerOfTemporary(fileName);
    if (!writer || *writer == getpid())
        return;
    if (kill(*writer, 0) == 0 || errno != ESRCH)
        return;
    struct stat info{};
    if (fstatat(folderFd, fileName, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return;
    if (time(nullptr) - info.st_mtime < kAbandonedAfterSeconds)
        return;
    unlinkat(folderFd, fileName, 0);
}

void removeAbandonedTemporaries(const std::string& folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir.get()))
        removeAbandonedTemporary(dirfd(dir.get()), entry->d_name);
}

bool acceptableSize(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_size > 0 && static_cast<uint64_t>(info.st_size) <= kMaxPayloadBytes;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and answers close's errno (0 on success); a late write error shows here.
    int close()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::unique_ptr<Dictionary> readFile(const std::string& path)
{
    // stat first, so that listing never opens a device or a FIFO; fstat again on what was
    // opened, in case the entry changed in between. O_NONBLOCK keeps that open from waiting.
    struct stat info{};
    if (stat(path.c_str(), &info) != 0 || !acceptableSize(info))
        return nullptr;
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !acceptableSize(info))
        return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // shrunk meanwhile: what is there is parsed, and a cut list is refused
        have += static_cast<size_t>(n);
    }
    return Dictionary::parse(bytes.data(), have);
}

}  // namespace

std::unique_ptr<Dictionary> readPresetFile(const std::string& path)
{
    try {
        return readFile(path);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::vector<UserPresetFile> userPresetFiles(const std::string& folder)
{
    std::vector<UserPresetFile> files;
    if (folder.empty())
        return files;
    try {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        if (!dir)
            return files;
        while (const dirent* entry = readdir(dir.get())) {
            auto name = presetNameOfFile(entry->d_name);
            if (!name) {
                removeAbandonedTemporary(dirfd(dir.get()), entry->d_name);
                continue;
            }
            std::string path = folder + "/" + entry->d_name;
            if (readFile(path))
                files.push_back({std::move(path), std::move(*name)});
        }
        const NameOrder order;
        std::sort(files.begin(), files.end(),
                  [&order](const UserPresetFile& a, const UserPresetFile& b) { return order(a.name, b.name); });
    } catch (const std::bad_alloc&) {
        files.clear();
    }
    return files;
}

std::optional<LoadedUserPreset> loadUserPreset(const Effect& effect, const std::string& path, int32_t number)
{
    try {
        auto name = presetNameOfFile(fileNameOf(path));
        if (!name)
            return std::nullopt;
        auto dictionary = readFile(path);
        if (!dictionary)
            return std::nullopt;
        // read() also hands back defaults for the unsaved parameters, as a host state wants;
        // a preset keeps only what it stores, and view options stay as the user has them.
        LoadedUserPreset loaded;
        for (const auto& [id, value] : read(effect, dictionary.get()).values) {
            const ParamSpec* spec = effect.param(id);
            if (spec && spec->saved && !spec->viewOnly)
                loaded.values.emplace_back(id, value);
        }
        loaded.preset = {number, std::move(*name)};
        loaded.dictionary = std::move(dictionary);
        return loaded;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// [SECTION] saving ----------------------------------------------------------------------------

namespace {

int writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// A hidden name that no listing takes for a preset, independent of the preset's name so that
// the longest name the file system allows for the target still fits. It carries the writer's
// process id, by which later listings tell an abandoned file from one being written.
std::string temporaryName()
{
    static std::atomic<uint32_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char text[64];
    std::snprintf(text, sizeof text, "%.*s%ld-%u-%lx%.*s", static_cast<int>(kTemporaryPrefix.size()),
                  kTemporaryPrefix.data(), static_cast<long>(getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed), static_cast<unsigned long>(now.tv_nsec),
                  static_cast<int>(kTemporarySuffix.size()), kTemporarySuffix.data());
    return text;
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save of `path` replaces: symbolic links are followed to the file they name
// (which may not exist yet), so a linked preset stays a link and the linked file gets the
// new settings. Answers 0 or the errno that stopped the walk.
int followLinks(std::string& path)
{
    constexpr int kMaxLinks = 40;  // the kernel's own limit for one lookup
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info{};
        if (lstat(path.c_str(), &info) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        std::vector<char> text(PATH_MAX);
        const ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n < 0)
            return errno;
        if (static_cast<size_t>(n) >= text.size())
            return ENAMETOOLONG;
        std::string link(text.data(), static_cast<size_t>(n));
        path = link.front() == '/' ? link : parentOf(path) + "/" + link;
    }
    return ELOOP;
}

// Temporary file in the target's folder, flushed to disk, renamed over the target; an existing
// target's permission bits carry over. Answers 0 or the errno of the step that failed; on
// failure the temporary file is gone.
int replaceFile(const std::string& folder, const std::string& target, const std::vector<uint8_t>& bytes,
                const SaveFault& fault)
{
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder + "/" + temporaryName();
        // 0666 under the user's umask, like any file the user saves.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 16))
            return errno;
    }
    FileDescriptor file(fd);
    auto fail = [&temporary](int error) {
        unlink(temporary.c_str());
        return error;
    };
    struct stat existing{};
    if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        fchmod(file.get(), existing.st_mode & 07777) != 0)
        return fail(errno);
    if (const int error = writeAll(file.get(), bytes))
        return fail(error);
    if (fsync(file.get()) != 0)
        return fail(errno);
    if (const int error = file.close())
        return fail(error);
    if (fault) {
        if (const int error = fault(temporary))
            return fail(error);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errno);
    // The rename itself reaches the disk with the folder; the preset is saved either way.
    FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        fsync(dir.get());
    return 0;
}

// Position of name among the folder's presets once it is among them: the listing is sorted
// in a total order, so that is where it sits or would be inserted.
size_t positionAmongPresets(const std::string& folder, const std::string& name)
{
    const std::vector<UserPresetFile> files = userPresetFiles(folder);
    const NameOrder order;
    const auto at = std::lower_bound(files.begin(), files.end(), name,
                                     [&order](const UserPresetFile& f, const std::string& n) { return order(f.name, n); });
    return static_cast<size_t>(at - files.begin());
}

// Puts the remembered current preset back unless the save went through.
class PresetRestore {
public:
    explicit PresetRestore(Effect& effect) : effect_(effect), previous_(effect.currentPreset()) {}
    ~PresetRestore()
    {
        if (!committed_)
            effect_.setCurrentPreset(previous_);
    }
    PresetRestore(const PresetRestore&) = delete;
    PresetRestore& operator=(const PresetRestore&) = delete;
    void commit() { committed_ = true; }

private:
    Effect& effect_;
    PresetInfo previous_;
    bool committed_ = false;
};

}  // namespace

SaveResult saveUserPreset(Effect& effect, const std::string& folder, std::string_view typedName,
                          const SaveFault& fault)
{
    SaveResult result;
    auto failed = [&result](int error) {
        result.status = SaveResult::Status::Failed;
        result.error = describe(error);
        return result;
    };
    try {
        auto name = presetNameFromTyped(typedName);
        if (!name)
            return result;
        // A NUL would cut the path short and write another file than the one named; other
        // control characters make XML that other property-list readers refuse.
        if (!isUtf8(*name) || hasControlCharacters(*name))
            return failed(EINVAL);
        if (folder.empty())
            return failed(ENOENT);

        if (const int error = makeFolders(folder))
            return failed(error);
        const std::string path = folder + "/" + *name + std::string(kSuffix);
        const PresetInfo preset{userPresetNumber(positionAmongPresets(folder, *name)), *name};
        std::string target = path;
        if (const int error = followLinks(target))
            return failed(error);
        const std::string targetFolder = parentOf(target);
        if (targetFolder != folder)
            removeAbandonedTemporaries(targetFolder);

        PresetRestore restore(effect);
        effect.setCurrentPreset(preset);
        Dictionary dictionary;
        write(effect, dictionary);
        dictionary.setString(kNameKey, *name);
        const std::vector<uint8_t> bytes = dictionary.toXml();
        if (bytes.empty())
            return failed(EIO);
        if (const int error = replaceFile(targetFolder, target, bytes, fault))
            return failed(error);
        restore.commit();

        result.status = SaveResult::Status::Saved;
        result.file = {path, std::move(*name)};
        result.preset = preset;
        return result;
    } catch (const std::bad_alloc&) {
        return failed(ENOMEM);
    }
}

// [SECTION] deleting --------------------------------------------------------------------------

DeleteResult deleteUserPreset(const std::string& path)
{
    DeleteResult result;
    if (unlink(path.c_str()) == 0) {
        result.ok = true;
    } else {
        result.error = describe(errno);
    }
    return result;
}

}  // namespace corvane::desktop::state
