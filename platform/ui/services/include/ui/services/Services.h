// Every platform service the application uses, handed over in one bundle. A test makes the
// doubles and swaps in any real one it wants to exercise.
#pragma once

#include <memory>
#include <string>

#include "ui/services/Alerts.h"
#include "ui/services/CredentialStore.h"
#include "ui/services/Folders.h"
#include "ui/services/Power.h"
#include "ui/services/Resources.h"
#include "ui/services/Screens.h"
#include "ui/services/Shell.h"
#include "ui/services/Strings.h"
#include "ui/services/UserDefaults.h"

namespace vq::ui {

struct Services {
    std::shared_ptr<Folders> folders;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<Strings> strings;
    std::shared_ptr<Resources> resources;
    std::shared_ptr<Shell> shell;
    std::shared_ptr<Alerts> alerts;
    std::shared_ptr<Screens> screens;
    std::shared_ptr<Power> power;

    // The real services of the application named (its defaults file and credential items).
    static Services System(const std::string& application, NoticePoster post = {});
    // Doubles over one temporary root: fixed folders below it, memory stores, scripted alerts
    // whose unscripted requests go to onUnscripted.
    static Services Doubles(const std::string& root, ScriptedAlerts::FailureHandler onUnscripted);
};

} // namespace vq::ui
