// [SECTION] helpers: temporary folders, folder snapshots, the host's side of loading
// [SECTION] folder
// [SECTION] listing and order
// [SECTION] saving
// [SECTION] loading
// [SECTION] deleting

#include "state/UserPresets.h"

#include "compressor/CompressorEffect.h"
#include "effect/ParamTable.h"
#include "state/Dictionary.h"
#include "state/State.h"
#include "tests/support/EffectSnapshot.h"
#include "tests/support/Locales.h"
#include "tests/support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace corvane::desktop::state {
namespace {

// [SECTION] helpers ---------------------------------------------------------------------------

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using testsupport::TempFolder;

// Binary mode and the explicit length put the bytes on disk as given, embedded NULs included, and
// an existing file is emptied first. The parent folder has to exist, since a stream creates no
// folders. The destructor closes the stream, so the content is complete once the call returns.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A file that can't be opened reads as an empty vector, the same as an empty file, so a caller
// that cares has to check the content.
Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry below root with what it holds, to show that a failed operation changed nothing.
std::map<std::string, std::string> tree(const std::string& root)
{
    // The map sorts by full path, so two snapshots compare equal whatever order the directory
    // iterator returned the entries in.
    std::map<std::string, std::string> entries;
    std::error_code ec;
    // With the error_code overloads an unreadable or missing root ends the loop instead of
    // throwing. The iterator reports links to folders but does not descend into them.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& path = it->path();
        // The link test has to come first: is_directory and is_regular_file follow links, so a
        // link would otherwise be recorded as its target, and a link to itself can't be resolved
        // at all.
        std::string content;
        if (it->is_symlink())
            content = "-> " + fs::read_symlink(path).string();
        else if (it->is_directory())
            content = "folder";
        else if (!it->is_regular_file())
            content = "special";  // opening a FIFO would wait for a writer
        else if (it->file_size() > 2 * kMaxPayloadBytes)
            content = "size " + std::to_string(it->file_size());  // the sparse file
        else {
            // Only files up to twice the payload limit get here. A preset one byte over the limit
            // is therefore still compared byte by byte, while the 64 GiB file is compared by size
            // alone and never read into memory.
            const Bytes bytes = readBytes(path.string());
            content.assign(bytes.begin(), bytes.end());
        }
        entries[path.string()] = content;
    }
    return entries;
}

// Keeps the order of the list, because the order is part of what the tests check.
std::vector<std::string> namesOf(const std::vector<UserPresetFile>& files)
{
    std::vector<std::string> names;
    for (const UserPresetFile& file : files)
        names.push_back(file.name);
    return names;
}

// A preset file as this code writes it, from the effect's current settings.
std::string presetText(const Effect& effect)
{
    // Goes through write and toXml directly rather than through saveUserPreset, so tests can plant
    // files without running the code under test and without changing which preset is current.
    Dictionary dictionary;
    write(effect, dictionary);
    const Bytes bytes = dictionary.toXml();
    return std::string(bytes.begin(), bytes.end());
}

// The plist element is left open: a caller appends the root value and, for a well-formed file, the
// closing tag.
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";

// What ViewHost::applyUserPreset and the editor do with a loaded preset, without a host:
// each value through setValue (which clamps), the preset made current, then the extra state.
void applyAsHost(Effect& effect, const LoadedUserPreset& loaded)
{
    // The loaded values are the numbers as read from the file, so one past its range is brought
    // back only here: a Mix of 250 becomes 200.
    for (const auto& [id, value] : loaded.values)
        effect.setValue(id, value);
    effect.setCurrentPreset(loaded.preset);
    // The dictionary is dereferenced without a check, so the caller must have a successfully
    // loaded preset in hand.
    effect.readExtraState(*loaded.dictionary, true);
}

using testsupport::snapshot;
using Snapshot = testsupport::EffectSnapshot;

// Results carry their error as text, not as a number, so an expected errno is turned into text
// through the system category before the two are compared. Both sides have to be produced under
// the same locale, as the messages can be translated.
std::string describe(int error)
{
    return std::system_category().message(error);
}

// [SECTION] folder ----------------------------------------------------------------------------

TEST(UserPresetFolder, FollowsTheXdgDataHome)
{
    // The user database gives a home folder that does not depend on HOME. The path is copied into
    // a string at once because getpwuid returns static storage that a later call may overwrite.
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    const std::string fromAccount = std::string(account->pw_dir) + "/.local/share/Audio/Presets/Corvane Dezuv/Compressor";
    const std::string own = "/Audio/Presets/Corvane Dezuv/Compressor";
    // The second row shows the path being normalised: in //data/./x/..//share/ the double
    // separators collapse, the dot goes, x and the two dots cancel out and the final separator is
    // dropped, which leaves /data/share. An empty or relative XDG_DATA_HOME counts as unset, and a
    // relative HOME falls back to the account like a missing one.
    const struct {
        const char* name;
        const char* dataHome;  // null: unset
        const char* home;
        std::string expected;
    } rows[] = {
        {"absolute XDG_DATA_HOME", "/data/share", "/home/u", "/data/share" + own},
        {"separators and dot components", "//data/./x/..//share/", "/home/u", "/data/share" + own},
        {"unset", nullptr, "/home/u", "/home/u/.local/share" + own},
        {"empty", "", "/home/u/", "/home/u/.local/share" + own},
        {"relative, so invalid", "share", "/home/u", "/home/u/.local/share" + own},
        {"no HOME: the account's home", nullptr, nullptr, fromAccount},
        {"relative HOME: the account's home", nullptr, "home/u", fromAccount},
    };
    auto effect = createEffect();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both variables are set or removed for each row, so no row sees what the one before it
        // left. Unset and empty are separate cases and need separate calls.
        row.dataHome ? setenv("XDG_DATA_HOME", row.dataHome, 1) : unsetenv("XDG_DATA_HOME");
        row.home ? setenv("HOME", row.home, 1) : unsetenv("HOME");
        EXPECT_EQ(userPresetFolder(*effect), row.expected);
    }
}

// [SECTION] listing and order -----------------------------------------------------------------

// A valid preset padded with white space inside the root to exactly `size` bytes.
std::string paddedPreset(const Effect& effect, size_t size)
{
    // The 6 is the length of the dict tag, so the spaces land just inside the root, where XML
    // parsing ignores them. The size must be at least that of the bare preset, because the
    // unsigned subtraction would wrap. A 900-byte preset asked for at 1000 bytes gets 100 spaces.
    std::string text = presetText(effect);
    text.insert(text.find("<dict>") + 6, size - text.size(), ' ');
    return text;
}

// An empty root/Compressor, and beside it root/elsewhere/real.zrpreset for links to name.
std::string foldersForLinks(const TempFolder& root, const Effect& effect)
{
    // The target lies outside the listed folder, so it can appear in a listing only through a
    // link. A link inside Compressor reaches it as ../elsewhere/real.zrpreset, since relative
    // targets are resolved from the folder that holds the link.
    const std::string folder = root / "Compressor";
    fs::create_directories(folder);
    fs::create_directories(root / "elsewhere");
    writeText(root / "elsewhere/real.zrpreset", presetText(effect));
    return folder;
}

// All the entries are planted in one folder and listed once, then each is loaded on its own. The
// list and the loader must agree: a file is listed exactly when it loads, so the menu offers
// nothing that would fail when chosen.
TEST(UserPresetList, SkipsEverythingThatIsNotAPreset)
{
    TempFolder root;
    auto effect = createEffect();
    const std::string folder = foldersForLinks(root, *effect);
    const std::string good = presetText(*effect);
    // Two hundred arrays are opened and none is closed, so a parser that recursed for each element
    // would go 200 levels down before it met the end of the text.
    std::string deep = kXmlHead + "<dict><key>a</key>";
    for (int i = 0; i < 200; ++i)
        deep += "<array>";

    enum Kind { File, Folder, Link, Fifo, Sparse };
    // The listed flag serves twice: it marks the rows expected in the listing, and it is the
    // expected outcome of loading that same path directly.
    const struct {
        std::string file;
        Kind kind;
        std::string content;  // File: what it holds; Link: the target
        bool listed;
    } rows[] = {
        {"Plain.zrpreset", File, good, true},
        {".hidden.zrpreset", File, good, true},
        {"Two.dots.zrpreset", File, good, true},
        {"Linked.zrpreset", Link, "../elsewhere/real.zrpreset", true},
        {"At the limit.zrpreset", File, paddedPreset(*effect, kMaxPayloadBytes), true},
        {"One byte over.zrpreset", File, paddedPreset(*effect, kMaxPayloadBytes + 1), false},
        {"Huge.zrpreset", Sparse, "", false},
        {".zrpreset", File, good, false},
        {"Upper.ZRPRESET", File, good, false},
        {"Mixed.zrPreset", File, good, false},
        {"Other.txt", File, good, false},
        {"Backup.zrpreset~", File, good, false},
        {"Copy.zrpreset.bak", File, good, false},
        {".zrpreset-" + std::to_string(getpid()) + "-0-1f.saving", File, good, false},  // a live save's temporary file
        {"\xFF\xFE.zrpreset", File, good, false},          // a name that is not UTF-8
        {"Folder.zrpreset", Folder, "", false},
        {"Dangling.zrpreset", Link, "gone", false},
        {"Loop.zrpreset", Link, "Loop.zrpreset", false},
        {"Fifo.zrpreset", Fifo, "", false},
        {"Empty.zrpreset", File, "", false},
        {"Garbage.zrpreset", File, "not a property list", false},
        {"Truncated.zrpreset", File, good.substr(0, good.size() / 2), false},
        {"Array.zrpreset", File, kXmlHead + "<array/></plist>", false},
        {"Too deep.zrpreset", File, deep, false},
    };
    for (const auto& row : rows) {
        const std::string path = folder + "/" + row.file;
        switch (row.kind) {
        case File: writeText(path, row.content); break;
        case Folder: fs::create_directory(path); break;
        // The target text is stored as given and resolved from the link's own folder.
        // Loop.zrpreset names itself, so following it ends in an error rather than in a file.
        case Link: fs::create_symlink(row.content, path); break;
        // No process ever opens the writing end, so code that opened this entry for reading in the
        // ordinary blocking way would hang the test instead of failing it.
        case Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        case Sparse: {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            // The shift is done in off_t because 1 << 36 does not fit a 32-bit int. A reader that
            // sized its buffer from this file would ask for all 64 GiB.
            ASSERT_EQ(ftruncate(fd, off_t{1} << 36), 0);  // 64 GiB, none of it on disk
            close(fd);
            break;
        }
        }
    }

    // Taken after planting and compared at the end, so it covers both the listing and the loads.
    const auto before = tree(root.path());
    const auto files = userPresetFiles(folder);
    EXPECT_THAT(namesOf(files), ElementsAre(".hidden", "At the limit", "Linked", "Plain", "Two.dots"));
    // Linked is in the list too, so this also requires a link to be reported under its own path
    // and not under its target's.
    for (const UserPresetFile& file : files)
        EXPECT_EQ(file.path, folder + "/" + file.name + ".zrpreset");

    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // Loading only returns what the file holds. The effect must stay as it was for good files
        // as well as bad ones, because applying the values is left to the host.
        const Snapshot unchanged = snapshot(*effect);
        const auto loaded = loadUserPreset(*effect, folder + "/" + row.file, -1);
        EXPECT_EQ(loaded.has_value(), row.listed);
        EXPECT_EQ(snapshot(*effect), unchanged);
    }
    EXPECT_EQ(tree(root.path()), before);
    // A folder that does not exist, as before the first save, and an empty path both give an empty
    // list rather than an error.
    EXPECT_THAT(userPresetFiles(root / "missing"), IsEmpty());
    EXPECT_THAT(userPresetFiles(""), IsEmpty());
}

// Runs of digits compare as numbers, so Bass 2 comes before Bass 10, and letter case does not
// separate names that differ otherwise: bass 3 stands between the two. Names equal but for case
// put the capital first, as with Drums and drums. Accented letters sort with their base letter,
// while plain byte order would put them after Zed.
TEST(UserPresetList, FileManagerOrderUnderEveryLocale)
{
    const std::vector<std::string> expected = {
        "Acoustic", "Apple",   "\xC3\xA4rger" /* ärger */, "Bass 2", "bass 3",  "Bass 10", "Bass 10b",
        "Drums",    "drums",   "\xC3\x89mile" /* Émile */, "x 9",    "x 10",    "Zed",
    };
    // Drums and drums must become two files, so the temporary folder has to be on a case-sensitive
    // file system.
    TempFolder root;
    const std::string folder = root / "Compressor";
    fs::create_directories(folder);
    auto effect = createEffect();
    for (const std::string& name : expected)
        writeText(folder + "/" + name + ".zrpreset", presetText(*effect));

    // The two C locales are required, while the German one joins only where it is installed, so
    // its absence does not fail the test.
    std::vector<const char*> locales = {"C", "C.UTF-8"};
    if (testsupport::germanLocaleAvailable())
        locales.push_back(testsupport::kGermanLocale);
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        EXPECT_EQ(namesOf(userPresetFiles(folder)), expected);
        // The listing alone would not show that the comparison is strict. Each neighbouring pair
        // is therefore compared both ways: the first must be less than the second, and the second
        // not less than the first.
        for (size_t i = 0; i + 1 < expected.size(); ++i) {
            EXPECT_TRUE(presetNameLess(expected[i], expected[i + 1])) << expected[i];
            EXPECT_FALSE(presetNameLess(expected[i + 1], expected[i])) << expected[i];
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, "C");
}

// [SECTION] saving ----------------------------------------------------------------------------

TEST(UserPresetSave, NumbersArePositionsInTheList)
{
    TempFolder root;
    const std::string folder = root / "Audio/Presets/Corvane Dezuv/Compressor";  // created by the first save
    // A preset's number is minus its one-based position in the sorted list. Saving Acoustic puts
    // it in front of Bass 10, so it gets -1 and Bass 10 moves to -2. Drums then comes fourth and
    // gets -4.
    const struct {
        const char* name;
        int32_t number;
        std::vector<std::string> list;
    } steps[] = {
        {"Bass 10", -1, {"Bass 10"}},
        {"Acoustic", -1, {"Acoustic", "Bass 10"}},
        {"Bass 2", -2, {"Acoustic", "Bass 2", "Bass 10"}},
        {"Drums", -4, {"Acoustic", "Bass 2", "Bass 10", "Drums"}},
        {"Bass 2", -2, {"Acoustic", "Bass 2", "Bass 10", "Drums"}},  // overwritten, still four
    };
    auto effect = createEffect();
    // The threshold drops by one at every step, so each save writes a different value. Bass 2 is
    // first saved with -13 and later with -15, and reading back -15 proves that the second save
    // replaced the file.
    float threshold = -10.0f;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        threshold -= 1.0f;
        effect->setValue(compressor::kThresholdId, threshold);
        const SaveResult result = saveUserPreset(*effect, folder, step.name);
        ASSERT_EQ(result.status, SaveResult::Status::Saved) << result.error;
        EXPECT_EQ(result.preset.number, step.number);
        EXPECT_EQ(result.preset.name, step.name);
        // A successful save also makes the new preset the current one, under the same number and
        // name that the result reports.
        EXPECT_EQ(effect->currentPreset().number, step.number);
        EXPECT_EQ(effect->currentPreset().name, step.name);
        EXPECT_EQ(result.file.path, folder + "/" + step.name + ".zrpreset");

        const auto files = userPresetFiles(folder);
        EXPECT_EQ(namesOf(files), step.list);
        // The number saved is the one the menu gives the file.
        const auto at = std::find(step.list.begin(), step.list.end(), step.name) - step.list.begin();
        EXPECT_EQ(userPresetNumber(static_cast<size_t>(at)), step.number);
        // Loads through the path from the listing, not the one the save returned, so the listing
        // must lead to the file just written.
        const auto loaded = loadUserPreset(*effect, files[static_cast<size_t>(at)].path, step.number);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_THAT(loaded->values, ::testing::Contains(std::pair<uint32_t, float>(compressor::kThresholdId, threshold)));
    }
}

TEST(UserPresetSave, WritesTheStateDictionaryAsXml)
{
    TempFolder root;
    const std::string folder = root / "Compressor";
    auto effect = createEffect();
    effect->setValue(compressor::kRatioId, 4.0f);
    // The nearest float to 0.1 is about 0.10000000149, so a writer that printed too few digits
    // would read back as another value and fail the exact comparison below.
    effect->setValue(compressor::kAttackId, 0.1f);  // no short decimal form
    const SaveResult result = saveUserPreset(*effect, folder, "Drums");
    ASSERT_EQ(result.status, SaveResult::Status::Saved) << result.error;

    const Bytes bytes = readBytes(result.file.path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "<?xml");
    const auto dictionary = Dictionary::parse(bytes.data(), bytes.size());
    ASSERT_NE(dictionary, nullptr);
    // The only preset in a folder is number -1. The name is stored under two keys, and with the
    // number and the parameters dictionary that makes the four entries counted here, so any
    // further key fails the test.
    EXPECT_EQ(dictionary->integer("CorvaneDevezPresetNumber"), -1);
    EXPECT_EQ(dictionary->string("CorvaneDevezPresetName"), "Drums");
    EXPECT_EQ(dictionary->string("name"), "Drums");
    EXPECT_FALSE(dictionary->contains("CorvaneDevezBypass"));
    EXPECT_EQ(dictionary->size(), 4u);

    // Every saved value comes back exactly, the view options among them.
    const auto parameters = dictionary->dictionary("CorvaneDevezParameters");
    ASSERT_TRUE(parameters.has_value());
    size_t saved = 0;
    for (const ParamSpec& spec : effect->params()) {
        if (!spec.saved)
            continue;
        ++saved;
        // Widening a float to double loses nothing, so exact equality is the right test: the text
        // must hold enough digits to restore the value. The keys are the parameter ids in decimal.
        EXPECT_EQ(parameters->real(std::to_string(spec.id)), static_cast<double>(effect->value(spec.id))) << spec.id;
    }
    // The equal count rules out extra keys, so a parameter not marked as saved can't slip into the
    // file unnoticed.
    EXPECT_EQ(parameters->size(), saved);
}

TEST(UserPresetSave, NamesAsTyped)
{
    // White space is trimmed from both ends, the Unicode kinds included, and kept inside the name.
    // Each slash becomes a hyphen, so a name can't reach into another folder. If nothing is left
    // the result is nullopt, whereas a lone slash still gives a usable name.
    const struct {
        const char* typed;
        std::optional<std::string> name;
    } rows[] = {
        {"Drums", "Drums"},
        {"  Drums \t\r\n", "Drums"},
        {"Bass/Sub/2", "Bass-Sub-2"},
        {"/", "-"},
        {"\xC2\xA0Pad\xE3\x80\x80", "Pad"},  // no-break and ideographic spaces
        {"\xE2\x80\xA8Line\xE2\x80\xA9", "Line"},  // line and paragraph separators
        {"Inner  space", "Inner  space"},
        {"B\xC3\xA4sse \xF0\x9D\x84\x9E", "B\xC3\xA4sse \xF0\x9D\x84\x9E"},
        {"", std::nullopt},
        {" \t\n ", std::nullopt},
        {"\xE3\x80\x80", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(presetNameFromTyped(row.typed), row.name);
    }

    // Slashes never make subfolders; a blank name writes nothing, not even the folder.
    TempFolder root;
    const std::string folder = root / "Compressor";
    auto effect = createEffect();
    // Passes the raw text to show that the save itself applies the typed-name rules: the outer
    // spaces go, the slash becomes a hyphen, and the file is Bass-Sub.
    EXPECT_EQ(saveUserPreset(*effect, folder, " Bass/Sub ").status, SaveResult::Status::Saved);
    EXPECT_THAT(namesOf(userPresetFiles(folder)), ElementsAre("Bass-Sub"));
    EXPECT_TRUE(fs::is_regular_file(folder + "/Bass-Sub.zrpreset"));

    const std::string untouched = root / "Untouched";
    const Snapshot before = snapshot(*effect);
    EXPECT_EQ(saveUserPreset(*effect, untouched, " \n ").status, SaveResult::Status::Blank);
    EXPECT_FALSE(fs::exists(untouched));
    EXPECT_EQ(snapshot(*effect), before);
}

TEST(UserPresetSave, FailuresReportTheSystemErrorAndChangeNothing)
{
    // Holds what a row may change before the failing save. A row starts from the Compressor
    // folder, the name Drums and no fault, and alters only what its case needs.
    struct Setup {
        std::string folder;
        std::string name;
        SaveFault fault;
    };
    // The lambdas capture nothing, as they must convert to plain function pointers, so they work
    // through their arguments alone. The length 14 keeps the NUL and the text after it; without it
    // the string would end at Acoustic, the name of the existing preset. The C1 literal is split
    // in two because a hex escape would otherwise take in the digits 31 as well.
    const struct {
        const char* title;
        void (*prepare)(const TempFolder&, Setup&);
        int error;
    } rows[] = {
        {"a regular file where a parent folder belongs",
         [](const TempFolder& root, Setup& s) {
             writeText(root / "Audio", "blocking");
             s.folder = root / "Audio/Presets/Corvane Dezuv/Compressor";
         },
         ENOTDIR},
        {"a regular file in the folder's place",
         [](const TempFolder& root, Setup& s) {
             s.folder = root / "Blocked";
             writeText(s.folder, "blocking");
         },
         ENOTDIR},
        {"a name too long for the file system", [](const TempFolder&, Setup& s) { s.name = std::string(300, 'n'); },
         ENAMETOOLONG},
        {"a NUL inside the name, which would cut the path short",
         [](const TempFolder&, Setup& s) { s.name = std::string("Acoustic\0 copy", 14); }, EINVAL},
        // Written as XML that other property-list readers refuse.
        {"a C0 control inside the name", [](const TempFolder&, Setup& s) { s.name = "Kick\x1B[31m"; }, EINVAL},
        {"a C1 control inside the name", [](const TempFolder&, Setup& s) { s.name = "Kick\xC2\x9B" "31m"; }, EINVAL},
        {"a folder in the target's place",
         [](const TempFolder&, Setup& s) { fs::create_directory(s.folder + "/Drums.zrpreset"); }, EISDIR},
        {"a fault after the temporary file was written, over an existing preset",
         [](const TempFolder&, Setup& s) {
             // Names the preset that already exists, so the failure strikes while there is an
             // older file to lose.
             s.name = "Acoustic";
             s.fault = [](const std::string& temporary) {
                 // Written in full and flushed, beside the target.
                 const Bytes bytes = readBytes(temporary);
                 EXPECT_NE(Dictionary::parse(bytes.data(), bytes.size()), nullptr);
                 EXPECT_EQ(fs::path(temporary).parent_path().filename(), "Compressor");
                 // The save takes this value as the errno of a failed step and reports its text.
                 // The checks after the save then require Acoustic to hold its old content and the
                 // temporary file to be gone.
                 return ENOSPC;
             };
         },
         ENOSPC},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        TempFolder root;
        Setup setup{root / "Compressor", "Drums", {}};
        auto effect = createEffect();
        // Creates the folder and one good preset, so that each failing save has something it could
        // damage.
        ASSERT_EQ(saveUserPreset(*effect, setup.folder, "Acoustic").status, SaveResult::Status::Saved);
        row.prepare(root, setup);

        // The effect is moved away from what Acoustic holds, and given a current preset that no
        // row saves. A partial overwrite or a premature change of the current preset would then
        // show in the comparisons.
        effect->setValue(compressor::kThresholdId, -33.0f);
        effect->setCurrentPreset({5, "Wide Mix"});
        const Snapshot before = snapshot(*effect);
        // Taken after the row's preparation, so blocking files and folders belong to the state
        // that must survive.
        const auto files = tree(root.path());

        const SaveResult result = saveUserPreset(*effect, setup.folder, setup.name, setup.fault);
        EXPECT_EQ(result.status, SaveResult::Status::Failed);
        EXPECT_EQ(result.error, describe(row.error));
        EXPECT_EQ(snapshot(*effect), before);
        EXPECT_EQ(tree(root.path()), files);  // the old file whole, no temporary file left
    }
}

// Travels through the same string as the body's own answer, so it must differ from any text a body
// can return.
constexpr char kStillPrivileged[] = "could not drop privileges";

// Runs `body` in a child process without the privileges that let root write anywhere, and
// answers what it returned (kStillPrivileged when root could not become nobody).
std::string inUnprivilegedChild(const std::function<std::string()>& body)
{
    // The child works on its own copy of memory, so only the text sent through this pipe gets
    // back. Test expectations inside the body would be lost with the child and belong in the
    // caller.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string answer = kStillPrivileged;
        // The group has to be changed first, because after setuid the process no longer has the
        // right to change it. A user other than root runs the body as is.
        if (getuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0))
            answer = body();
        (void)!::write(pipeFds[1], answer.data(), answer.size());
        // Leaves without exit handlers or stream flushing, which would otherwise repeat in the
        // child what the parent still has buffered.
        _exit(0);
    }
    // The parent must give up its own copy of the writing end, or the read below would never see
    // the end of the data.
    close(pipeFds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    // Waits only after the pipe is drained: a child blocked on a full pipe could not exit, and
    // waiting first would then hang both.
    waitpid(child, nullptr, 0);
    return answer;
}

TEST(UserPresetSave, ReportsWhyTheFolderCouldNotBeMade)
{
    TempFolder root;
    // The child (nobody when the tests run as root) may enter root but not add to Audio.
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root / "Audio").c_str(), 0555), 0);
    const std::string folder = root / "Audio/Presets/Corvane Dezuv/Compressor";
    // The error text is empty if the save goes through, so an unexpected success also fails the
    // comparison below.
    const std::string error = inUnprivilegedChild([&folder] {
        auto effect = createEffect();
        return saveUserPreset(*effect, folder, "Drums").error;
    });
    if (error == kStillPrivileged)
        GTEST_SKIP() << "running as root without the right to become nobody: no folder is unwritable";
    EXPECT_EQ(error, describe(EACCES));  // not the "No such file or directory" of the next step
    EXPECT_FALSE(fs::exists(root / "Audio/Presets"));
}

// A save killed after writing its temporary file and before the rename leaves that file; the
// next listing or save removes it once its writer is gone, and leaves a live writer's alone.
TEST(UserPresetSave, RemovesTemporaryFilesOfKilledSaves)
{
    TempFolder root;
    const std::string folder = root / "Compressor";
    auto effect = createEffect();
    ASSERT_EQ(saveUserPreset(*effect, folder, "Acoustic").status, SaveResult::Status::Saved);
    // Reads the folder directly, because userPresetFiles would itself clear away the files to be
    // counted. The order is that of the directory, so more than one name has to be compared
    // without regard to order.
    auto temporaries = [&folder] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".saving")
                names.push_back(entry.path().filename().string());
        return names;
    };
    auto killedSave = [&] {
        // A real process is needed here, since the clean-up looks at whether the writer still
        // exists. SIGKILL can't be caught, so nothing in the child gets a chance to remove its
        // temporary file.
        const pid_t child = fork();
        if (child == 0) {
            saveUserPreset(*effect, folder, "Drums", [](const std::string&) {
                raise(SIGKILL);
                return 0;
            });
            // Reached only if the save returned without calling the hook. The parent then sees a
            // normal exit instead of a kill, and its expectation fails.
            _exit(0);
        }
        int status = 0;
        // Also collects the dead child: until that happens its process id still exists, and its
        // file could pass for a live writer's.
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    };
    // Leftovers count as abandoned once their writer is gone and they are some minutes old.
    auto age = [&](const std::string& name) {
        const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0);
    };
    auto killedSaveLeftover = [&] {
        // The name holds the child's process id and can't be predicted, so the new file is found
        // by comparing the folder before and after.
        const std::vector<std::string> before = temporaries();
        killedSave();
        for (const std::string& name : temporaries())
            if (std::find(before.begin(), before.end(), name) == before.end())
                return name;
        ADD_FAILURE() << "the killed save left no temporary file";
        return std::string();
    };
    // Carries this test's own process id, so its writer is alive throughout. It is aged by an hour
    // as well, which leaves the living writer as the only reason to keep it.
    const std::string live = ".zrpreset-" + std::to_string(getpid()) + "-9-1.saving";
    writeText(folder + "/" + live, "being written");
    age(live);

    const std::string recent = killedSaveLeftover();  // a writer we cannot see may still be busy
    // The listing has to run before the temporaries are counted, because it is the step that
    // cleans up. This writer is dead but its file is fresh, so both files stay.
    EXPECT_THAT(namesOf(userPresetFiles(folder)), ElementsAre("Acoustic"));
    EXPECT_THAT(temporaries(), UnorderedElementsAre(live, recent));

    // Now both conditions hold, writer gone and file old, so the next listing removes it.
    age(recent);
    EXPECT_THAT(namesOf(userPresetFiles(folder)), ElementsAre("Acoustic"));  // the listing
    EXPECT_THAT(temporaries(), ElementsAre(live));

    age(killedSaveLeftover());
    ASSERT_EQ(saveUserPreset(*effect, folder, "Bass").status, SaveResult::Status::Saved);  // the save
    // Checked before the folder is listed again: a listing would clean up too, and it would no
    // longer be clear that the save had done it.
    EXPECT_THAT(temporaries(), ElementsAre(live));
    EXPECT_THAT(namesOf(userPresetFiles(folder)), ElementsAre("Acoustic", "Bass"));
}

// Saving over a preset keeps what the user set up around it: a link stays a link and the
// file it names gets the new settings; the file's permission bits stay.
TEST(UserPresetSave, WritesThroughLinksAndKeepsTheMode)
{
    TempFolder root;
    auto effect = createEffect();
    const std::string folder = foldersForLinks(root, *effect);
    // One link has a relative target that exists and the other an absolute target that does not,
    // so the save has to resolve both forms and create the second file.
    fs::create_symlink("../elsewhere/real.zrpreset", folder + "/Linked.zrpreset");
    fs::create_symlink(root / "elsewhere/new.zrpreset", folder + "/Dangling.zrpreset");
    writeText(folder + "/Private.zrpreset", presetText(*effect));
    ASSERT_EQ(chmod((folder + "/Private.zrpreset").c_str(), 0600), 0);

    const struct {
        const char* name;
        std::string written;  // the file that holds the new settings
        mode_t mode;          // 0: not checked
    } rows[] = {
        {"Linked", root / "elsewhere/real.zrpreset", 0},
        {"Dangling", root / "elsewhere/new.zrpreset", 0},  // the file the link names is made
        {"Private", folder + "/Private.zrpreset", 0600},
    };
    // Goes down by 3 for each row, to -23, -26 and -29, so a value found in a file can only come
    // from that row's save.
    float threshold = -20.0f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder + "/" + row.name + ".zrpreset";
        // Recorded before the save, since a save that renamed its temporary file over the link
        // would leave a regular file here.
        const bool link = fs::is_symlink(path);
        const fs::path linkText = link ? fs::read_symlink(path) : fs::path();
        threshold -= 3.0f;
        effect->setValue(compressor::kThresholdId, threshold);

        const SaveResult result = saveUserPreset(*effect, folder, row.name);
        ASSERT_EQ(result.status, SaveResult::Status::Saved) << result.error;
        // The result names the preset's place in the folder, which for a link is the link and not
        // the file written.
        EXPECT_EQ(result.file.path, path);
        EXPECT_EQ(fs::is_symlink(path), link);
        if (link) {
            EXPECT_EQ(fs::read_symlink(path), linkText);
        }
        // Reads the target itself, so the new settings must be in the file the link names.
        const auto loaded = loadUserPreset(*effect, row.written, -1);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_THAT(loaded->values, ::testing::Contains(std::pair<uint32_t, float>(compressor::kThresholdId, threshold)));
        if (row.mode != 0) {
            struct stat info{};
            ASSERT_EQ(stat(row.written.c_str(), &info), 0);
            // The mask drops the file type bits and keeps the permission bits with setuid, setgid
            // and sticky.
            EXPECT_EQ(info.st_mode & 07777, row.mode);
        }
    }
    // Both folders are searched, because a save through a link could leave its temporary file
    // beside the link or beside the target.
    for (const std::string& dir : {folder, root / "elsewhere"})
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().extension(), ".saving") << entry.path();
}

// [SECTION] loading ---------------------------------------------------------------------------

TEST(UserPresetLoad, AppliesSavedParametersButNoViewOptions)
{
    TempFolder root;
    const std::string folder = root / "Compressor";
    auto source = createEffect();
    source->setValue(compressor::kThresholdId, -20.0f);
    source->setValue(compressor::kRatioId, 4.0f);
    source->setValue(900, 1.0f);  // a view option: saved in the file, never applied from it
    ASSERT_EQ(saveUserPreset(*source, folder, "Mine").status, SaveResult::Status::Saved);

    auto target = createEffect();
    target->setValue(compressor::kListenDetectorId, 1.0f);  // not saved: keeps its value
    // The number comes from the caller, not from the file: the save stored -1 for the only preset
    // in the folder, and the loaded one must still say -7.
    const auto loaded = loadUserPreset(*target, folder + "/Mine.zrpreset", -7);
    ASSERT_TRUE(loaded.has_value());
    for (const auto& [id, value] : loaded->values) {
        const ParamSpec* spec = target->param(id);
        ASSERT_NE(spec, nullptr);
        EXPECT_TRUE(spec->saved && !spec->viewOnly) << id;
    }
    applyAsHost(*target, *loaded);
    for (const ParamSpec& spec : target->params()) {
        // View options are tested first because they count as saved too: 900 is 1 in the source
        // and in the file, yet the target must keep its default. The last branch, 1.0f, fits only
        // the detector listening switch set above, so another unsaved parameter would need its own
        // case here.
        const float expected = spec.viewOnly ? spec.defaultValue
                             : spec.saved    ? source->value(spec.id)
                                             : 1.0f;
        EXPECT_EQ(target->value(spec.id), expected) << spec.dawIdentifier;
    }
    EXPECT_EQ(target->currentPreset().number, -7);
    EXPECT_EQ(target->currentPreset().name, "Mine");
}

TEST(UserPresetLoad, HandWrittenFiles)
{
    using namespace compressor;
    // The two lists separate reading from applying. In the last row the file's 20 and 250 leave
    // the loader unchanged, and the effect's setValue then turns them into 0 and 200. Both integer
    // and real elements are accepted as values.
    const struct {
        const char* title;
        std::string body;  // inside the root dictionary
        ValueList values;
        ValueList applied;  // after the host's edits, which clamp
    } rows[] = {
        {"no parameters dictionary: nothing changes, the preset still becomes current",
         "<key>name</key><string>Other</string>", {}, {}},
        {"stored number and names are not read back",
         "<key>CorvaneDevezPresetNumber</key><integer>3</integer>"
         "<key>CorvaneDevezPresetName</key><string>Bass</string>",
         {}, {}},
        {"values past their range are clamped by the effect; unknown ids and view options are ignored",
         "<key>CorvaneDevezParameters</key><dict><key>0</key><real>20</real><key>6</key><integer>250</integer>"
         "<key>999</key><real>1</real><key>901</key><integer>2</integer><key>24</key><integer>1</integer></dict>",
         {{kThresholdId, 20.0f}, {kMixId, 250.0f}},
         {{kThresholdId, 0.0f}, {kMixId, 200.0f}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        TempFolder root;
        const std::string path = root / "Hand Made.zrpreset";
        writeText(path, kXmlHead + "<dict>" + row.body + "</dict></plist>");
        auto effect = createEffect();
        // Starts with another preset current, so the check at the end shows that it was replaced
        // even where the file holds no parameters.
        effect->setCurrentPreset({2, "Drums"});
        // Supplies the expected value of each parameter the file does not set.
        auto untouched = createEffect();

        const auto loaded = loadUserPreset(*effect, path, -2);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->values, row.values);
        EXPECT_EQ(loaded->preset.number, -2);
        // The name is the file's own without its extension, whatever names are stored inside.
        EXPECT_EQ(loaded->preset.name, "Hand Made");
        ASSERT_NE(loaded->dictionary, nullptr);

        applyAsHost(*effect, *loaded);
        for (const ParamSpec& spec : effect->params()) {
            float expected = untouched->value(spec.id);
            for (const auto& [id, value] : row.applied)
                expected = id == spec.id ? value : expected;
            EXPECT_EQ(effect->value(spec.id), expected) << spec.dawIdentifier;
        }
        EXPECT_EQ(effect->currentPreset().number, -2);
        EXPECT_EQ(effect->currentPreset().name, "Hand Made");
    }
}

TEST(UserPresetLoad, FilesWrittenOnTheOtherPlatform)
{
    using namespace compressor;
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    // The environment variable takes precedence over the folder fixed at build time, so the
    // fixtures can be found when the source tree is elsewhere.
    const std::string folder = (source ? std::string(source) + "/tests/fixtures" : CORVANE_FIXTURE_DIR) + std::string("/presets");
    // The rows must stand in listing order, because the same index picks the file, the row and the
    // preset number.
    const struct {
        const char* name;
        ValueList values;
    } rows[] = {
        // Binary: integers where floats are expected, a view option (904) left out.
        {"Tight Bass 10", {{kThresholdId, -30.0f}, {kKneeId, 12.0f}, {kLookaheadId, 5.0f}, {kDetectionId, 2.0f}}},
        // XML: 0.1f as the other platform prints it, Mix past its range, an unsaved parameter,
        // a view option and an unknown id left out.
        {"Warm Vocal",
         {{kThresholdId, -22.5f}, {kRatioId, 3.5f}, {kAttackId, 0.1f}, {kReleaseId, 180.0f}, {kMixId, 250.0f},
          {kStyleId, 3.0f}, {kDetectorHighPassFreqId, 120.0f}}},
    };
    const auto files = userPresetFiles(folder);
    // Guards the indexing below and means that a preset added to the fixtures needs a row of its
    // own.
    ASSERT_EQ(files.size(), std::size(rows));
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(rows[k].name);
        EXPECT_EQ(files[k].name, rows[k].name);
        auto effect = createEffect();
        const auto loaded = loadUserPreset(*effect, files[k].path, userPresetNumber(k));
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->values, rows[k].values);
        EXPECT_EQ(loaded->preset.number, userPresetNumber(k));
        EXPECT_EQ(loaded->preset.name, rows[k].name);

        applyAsHost(*effect, *loaded);
        // Warm Vocal is at index 1, and its 250 is clamped to 200. Tight Bass 10 sets no Mix, so a
        // fresh effect's 100 remains.
        EXPECT_EQ(effect->value(kMixId), k == 1 ? 200.0f : 100.0f);
        EXPECT_EQ(effect->value(900), effect->param(900)->defaultValue);
        EXPECT_EQ(effect->value(904), effect->param(904)->defaultValue);
    }
}

// [SECTION] deleting --------------------------------------------------------------------------

TEST(UserPresetDelete, RemovesOneFileAndRenumbersTheRest)
{
    TempFolder root;
    const std::string folder = root / "Compressor";
    auto effect = createEffect();
    for (const char* name : {"A", "B", "C"})
        ASSERT_EQ(saveUserPreset(*effect, folder, name).status, SaveResult::Status::Saved);
    // Placed outside the folder, so deleting the link can be told apart from deleting what it
    // points to.
    writeText(root / "outside.zrpreset", presetText(*effect));
    fs::create_symlink("../outside.zrpreset", folder + "/Link.zrpreset");

    for (const char* name : {"B", "Link"}) {
        const DeleteResult result = deleteUserPreset(folder + "/" + name + ".zrpreset");
        EXPECT_TRUE(result.ok) << result.error;
    }
    EXPECT_THAT(namesOf(userPresetFiles(folder)), ElementsAre("A", "C"));  // C is -2 now
    EXPECT_TRUE(fs::is_regular_file(root / "outside.zrpreset"));            // only the link went

    // The folder is empty on purpose: a general remove call would delete an empty folder without
    // complaint, so only an explicit refusal keeps it.
    fs::create_directory(folder + "/Folder.zrpreset");
    const struct {
        const char* file;
        int error;
    } failures[] = {{"Gone.zrpreset", ENOENT}, {"Folder.zrpreset", EISDIR}};
    for (const auto& row : failures) {
        SCOPED_TRACE(row.file);
        // Taken anew for each failure, to show that the refused call removed nothing.
        const auto before = tree(root.path());
        const DeleteResult result = deleteUserPreset(folder + "/" + row.file);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, describe(row.error));
        EXPECT_EQ(tree(root.path()), before);
    }
}

}  // namespace
}  // namespace corvane::desktop::state
