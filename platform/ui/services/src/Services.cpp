/*
 * Builds the complete set of services as shared pointers, in two versions: System with the
 * desktop-backed ones and Doubles with in-memory, fixed or recording ones. In both, the folders
 * object is made first, because other services take their paths from it as they are constructed.
 */
#include "ui/services/Services.h"

namespace vq::ui {

Services Services::System(const std::string& application, NoticePoster post) {
    Services s;
    auto folders = std::make_shared<SystemFolders>();
    s.folders = folders;
    s.defaults = std::make_shared<FileUserDefaults>(folders->config(), application);
    s.credentials = std::make_shared<SecretServiceStore>(application);
    s.strings = std::make_shared<TableStrings>(folders->resources(), folders->program());
    s.resources = std::make_shared<FolderResources>(folders->resources());
    s.shell = std::make_shared<DesktopShell>();
    s.alerts = std::make_shared<ModalAlerts>(folders->home());
    s.screens = std::make_shared<SettingScreens>();
    LogindPower::Options power;
    // Decides where sleep and wake notices run: with an empty post, LogindPower calls them on its
    // own loop thread.
    power.post = std::move(post);
    s.power = std::make_shared<LogindPower>(std::move(power));
    return s;
}

Services Services::Doubles(const std::string& root, ScriptedAlerts::FailureHandler onUnscripted) {
    Services s;
    auto folders = std::make_shared<FixedFolders>(root);
    s.folders = folders;
    s.defaults = std::make_shared<MemoryUserDefaults>();
    s.credentials = std::make_shared<MemoryCredentialStore>();
    s.strings = std::make_shared<FixedStrings>();
    s.resources = std::make_shared<MemoryResources>();
    s.shell = std::make_shared<RecordingShell>();
    // Alerts take the home folder from the fixed folders under root, not from the user's real one.
    s.alerts = std::make_shared<ScriptedAlerts>(std::move(onUnscripted), folders->home());
    s.screens = std::make_shared<FixedScreens>();
    s.power = std::make_shared<ManualPower>();
    return s;
}

} // namespace vq::ui
