// Handing a URL or a file to the desktop: open with its default application, reveal in the file
// manager.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ui/services/ServiceErrors.h"

namespace vq::ui {

class Shell {
public:
    virtual ~Shell() = default;
    virtual ShellError open(const std::string& urlOrPath) = 0;
    // Shows the file (or folder) selected in the file manager.
    virtual ShellError reveal(const std::string& path) = 0;
};

// The opener's argument check: not empty, no NUL, CR or LF.
bool IsSafeShellTarget(const std::string& target);
// "file://" and the absolute path with every byte outside the unreserved set and "/" encoded.
std::string FileUri(const std::string& absolutePath);

// The desktop: xdg-open with the target as its one argument (started directly, never through a
// shell); reveal by org.freedesktop.FileManager1.ShowItems on the session bus when a file
// manager offers it, else the folder (the path's own when it is one, else its parent) is opened.
class DesktopShell final : public Shell {
public:
    struct Options {
        std::string opener = "xdg-open"; // searched in PATH
        std::string busAddress;          // empty: DBUS_SESSION_BUS_ADDRESS
        int busTimeoutMs = 5000;
    };
    DesktopShell();
    explicit DesktopShell(Options options);
    ~DesktopShell() override; // waits (bounded) for openers still running

    ShellError open(const std::string& urlOrPath) override;
    ShellError reveal(const std::string& path) override;

    // Waits up to timeoutMs for every opener started so far; true when all have ended.
    bool waitOpeners(int timeoutMs);
    // How the last reveal went: by the file manager, or by opening the folder.
    bool lastRevealUsedFileManager() const { return lastRevealByFileManager_; }

private:
    void reapFinished();
    Options options_;
    std::vector<pid_t> openers_;
    bool lastRevealByFileManager_ = false;
};

// The double: records each request.
class RecordingShell final : public Shell {
public:
    ShellError open(const std::string& urlOrPath) override;
    ShellError reveal(const std::string& path) override;
    std::vector<std::string> opened, revealed;
};

} // namespace vq::ui
