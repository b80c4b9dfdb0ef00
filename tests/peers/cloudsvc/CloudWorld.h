#pragma once
// The cloud service's world mode: the account and cameras of a world file, served from memory.
// Log-in, log-out, the device list, device info, rename, add and remove change or read that
// state; the version check finds nothing newer; any other transaction gets the service's error.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "WorldFile.h"

namespace vq::peers {

class CloudWorld {
public:
    explicit CloudWorld(World w) : world_(std::move(w)) {}
    // The WSResponse (unprefixed XML) for one request: its fields by name, in arrival order, and
    // the user its HTTP digest named.
    std::string answer(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& digestUser);
    const std::string& accountName() const { return world_.account.fields.at("name"); }
    // The account's HTTP digest password: the client sends the MD5 of the password (lower-case hex).
    std::string digestPassword() const;

private:
    WorldEntry* camera(const std::string& serial);
    std::string sessionOk(const std::vector<std::pair<std::string, std::string>>& fields) const;
    std::string deviceList() const;
    World world_;
    std::vector<std::string> sessions_;
    int issued_ = 0;
};

} // namespace vq::peers
