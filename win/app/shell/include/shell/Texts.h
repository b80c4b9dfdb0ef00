// The texts of the Windows application: every message, caption and label by its string id from
// the resource library (language.xml, read by the UI services), and the two tables that turn LAN
// and cloud result codes into texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/services/Strings.h"

// The string table the program reads its texts from; set once at start-up (null: none, so every
// text is empty).
void SetResourceStrings(std::shared_ptr<const vq::ui::Strings> strings);

// The text with that id; empty when the table lacks it.
std::string LoadResString(uint32_t id);

// A LAN or remote configuration result code (0 to 9, -1) as text; empty for any other code.
std::string GetConfigErrorText(int32_t code);
// A cloud request error code as text: the same for 0 to 9 and -1, 314 for 401, 315 otherwise.
std::string GetRemoteServiceErrorText(int32_t code);
// The string ids behind the two tables (for callers and tests that need the id, not the text).
uint32_t ConfigErrorTextId(int32_t code);        // 0 for an empty text
uint32_t RemoteServiceErrorTextId(int32_t code); // never 0
