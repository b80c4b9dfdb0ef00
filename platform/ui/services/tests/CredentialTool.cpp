// The credential store from a second process (on the session bus it is given):
// ui_credential_tool APPLICATION load NAME prints the text, or "key=value" lines of a dictionary;
// ui_credential_tool APPLICATION store NAME TEXT stores the text. Exit 0, or 1 with the error's
// name printed.
#include <cstdio>
#include <string>

#include "ui/services/CredentialStore.h"

int main(int argc, char** argv) {
    std::string command = argc > 2 ? argv[2] : "";
    if (!((argc == 4 && command == "load") || (argc == 5 && command == "store"))) {
        std::fprintf(stderr, "usage: %s APPLICATION load NAME | store NAME TEXT\n", argv[0]);
        return 2;
    }
    vq::ui::SecretServiceStore store(argv[1]);
    if (command == "store") {
        vq::ui::CredentialError e = store.store(argv[3], std::string(argv[4]));
        std::printf("%s\n", vq::ui::ErrorName(e));
        return e == vq::ui::CredentialError::Ok ? 0 : 1;
    }
    vq::ui::Secret secret;
    vq::ui::CredentialError e = store.load(argv[3], secret);
    if (e != vq::ui::CredentialError::Ok) {
        std::printf("%s\n", vq::ui::ErrorName(e));
        return 1;
    }
    if (const auto* text = std::get_if<std::string>(&secret)) {
        std::printf("%s\n", text->c_str());
    } else {
        for (const auto& [key, value] : std::get<vq::ui::SecretDictionary>(secret))
            std::printf("%s=%s\n", key.c_str(), value.c_str());
    }
    vq::ui::ClearSecret(secret);
    return 0;
}
