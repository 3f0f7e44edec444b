// A fresh folder under the system's temporary folder, removed with everything in it; and the
// same as the user's data folder ($XDG_DATA_HOME) for as long as it lives, so no test ever
// reads or writes the real preset folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::testsupport {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-presets-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

class TempDataHome : public TempFolder {
public:
    TempDataHome()
    {
        if (const char* before = std::getenv("XDG_DATA_HOME"))
            previous_ = before;
        setenv("XDG_DATA_HOME", path().c_str(), 1);
    }
    ~TempDataHome()
    {
        if (previous_)
            setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Where an effect whose presetFolder() is folder keeps its user presets.
    std::string presets(std::string_view folder) const
    {
        return path() + "/Audio/Presets/Corvane Dezuv/" + std::string(folder);
    }

private:
    std::optional<std::string> previous_;
};

}  // namespace corvane::testsupport
