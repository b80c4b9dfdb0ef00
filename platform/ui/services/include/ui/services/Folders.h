// The folders the application reads and writes. Every folder is absolute and has no trailing
// slash; a folder that cannot be known is empty.
#pragma once

#include <string>

namespace vq::ui {

class Folders {
public:
    virtual ~Folders() = default;
    // The home directory of the user the program runs as (from the user database, never HOME).
    virtual std::string home() const = 0;
    // The per-user data folder (thumbnails and other files the program makes; the COM registry's
    // folder).
    virtual std::string data() const = 0;
    // The per-user config folder (user defaults).
    virtual std::string config() const = 0;
    // The folder of the program, where language.xml lives.
    virtual std::string program() const = 0;
    // The read-only resources: interface files, images, skins, string tables.
    virtual std::string resources() const = 0;

    // home() + "/Pictures".
    std::string pictures() const;
    // Thumbnails go to the data folder: the resources are only read.
    std::string thumbnails() const;
};

// The real folders: the user database, the XDG rules shared with the COM registry, the running
// program's folder and its "Resources" folder.
class SystemFolders final : public Folders {
public:
    std::string home() const override;
    std::string data() const override;
    std::string config() const override;
    std::string program() const override;
    std::string resources() const override;
};

// Every folder set by the test; by default each is a folder of its own under one root.
class FixedFolders final : public Folders {
public:
    explicit FixedFolders(const std::string& root);
    std::string home() const override { return home_; }
    std::string data() const override { return data_; }
    std::string config() const override { return config_; }
    std::string program() const override { return program_; }
    std::string resources() const override { return resources_; }

    std::string home_, data_, config_, program_, resources_;
};

} // namespace vq::ui
