// What the account windows decide apart from their windows: the registration's, the password
// recovery's and the add-camera dialog's input checks in their order, their cloud requests
// (operations 1, 8 and 5), and the box each outcome shows.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// The longest text each field takes, in bytes of the ANSI code page.
inline constexpr size_t kAccountFieldMax = 64;

// The length of a UTF-8 text in bytes of W32Compat's ANSI code page (936 or 1252), as the
// libraries count it: a Chinese character is two bytes under 936 and one (its stand-in) under 1252.
size_t AnsiLength(const std::string& utf8);

struct RegistrationInput {
    std::string serial, code, userName, password, confirmation, email;
};

// The first failing check's text id (390 to 408, 284), in the registration's order; 0 when all pass.
uint32_t RegistrationInputTextId(const RegistrationInput& in);
// The recovery's check of the account name: 387 empty, 388 too long, 389 not letters and digits.
uint32_t RecoveryInputTextId(const std::string& userName);
// The add-camera checks, serial number first: 390, 391, 409, then 393, 394, 410.
uint32_t AddDeviceInputTextId(const std::string& serial, const std::string& code);

// The service's ErrorInfo code as the text id each window shows.
uint32_t RegistrationCodeTextId(const std::string& code); // -402 428, -403 429, -404 430, -405 431, -500 425, 420
uint32_t RecoveryCodeTextId(const std::string& code);     // -413 426, -414 427, -500 425, 420
uint32_t AddDeviceCodeTextId(const std::string& code);    // 0 416, -401 422, -409 423, -410 424, -500 425, 420

// Box styles.
inline constexpr uint32_t kBoxPlain = 0, kBoxWarning = 48;

// What a request ended with and the box that tells it.
struct AccountOutcome {
    bool requestMade = false; // false: no request handle; nothing is shown
    bool succeeded = false;
    std::string text, caption;
    uint32_t style = kBoxPlain;
};

// Operation 1 (30 s) with its eight items; the inputs are checked by the caller.
AccountOutcome RegisterAccount(const RegistrationInput& in);
// Operation 8 (30 s): the account name as the HTTP user, OEM id "0".
AccountOutcome ClaimPassword(const std::string& userName);
// Operation 5 (30 s) in the session sessionId: serial number, verification code (the library sends
// its MD5), OEM id "0".
AccountOutcome AddCloudDevice(const std::string& serial, const std::string& code, const std::string& sessionId);

} // namespace app
