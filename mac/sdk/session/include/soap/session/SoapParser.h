#pragma once
// The cloud account protocol's answer side: SoapParser reads one WSResponse into keyed tables
// and answers questions about it. One parser per answer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::sdk {

class SoapParser {
public:
    using Dict = std::map<std::string, std::string>;
    using DictBySerial = std::map<std::string, Dict>;

    SoapParser() = default; // init

    // YES for a well-formed UTF-8 XML document whose WSResponse, when there is one, has children.
    bool parse(std::string_view text);

    bool responseSuccess() const; // ErrorInfo/Code is exactly "0"
    bool operationIsSuccess() const { return responseSuccess(); }
    int64_t getErrorCode() const; // Code as an integer; -1 without a Code
    std::optional<std::string> getSessionId() const;
    const Dict& getGeneralAttribute() const { return generalAttrDict_; }
    std::vector<std::string> getDeviceNumberArray() const { return deviceOrder_; }
    int64_t getDeviceAmount() const { return static_cast<int64_t>(deviceOrder_.size()); }
    std::optional<std::string> getDeviceNameForNumber(const std::string& serial) const;
    std::optional<std::string> getOEMID(const std::string& serial) const;
    bool deviceIsOnline(const std::string& serial) const;
    std::optional<std::string> attributeOfDevice(const std::optional<std::string>& serial,
                                                 const std::optional<std::string>& forKey) const;
    std::optional<std::string> getSipServerName(const std::string& serial) const;
    std::optional<std::string> getSipServerDomain(const std::string& serial) const;
    std::optional<std::string> getSipServerIp(const std::string& serial) const;
    std::optional<std::string> getSipServerPort(const std::string& serial) const;
    std::optional<std::string> getSipAccount(const std::string& serial) const;
    std::optional<std::string> getStunServerIp(const std::string& serial) const;
    std::optional<std::string> getStunServerPort(const std::string& serial) const;

    // The six tables.
    const Dict& generalAttrDict() const { return generalAttrDict_; }
    const Dict& errInfoDict() const { return errInfoDict_; }
    const Dict& sipConfigDict() const { return sipConfigDict_; }
    const DictBySerial& userConfigDict() const { return userConfigDict_; }
    const DictBySerial& cameraSipServerConfigDict() const { return cameraSipServerConfigDict_; }
    const DictBySerial& cameraStunServerConfigDict() const { return cameraStunServerConfigDict_; }

private:
    std::optional<std::string> sipEntry(const std::string& serial, const char* key) const;

    Dict generalAttrDict_, errInfoDict_, sipConfigDict_;
    DictBySerial userConfigDict_, cameraSipServerConfigDict_, cameraStunServerConfigDict_;
    std::vector<std::string> deviceOrder_; // serial numbers in the order the items first appear
};

} // namespace vq::sdk
