// The account change of the program settings window, apart from the window: the fourteen input
// checks in their order, the cloud request (operation 7, UserInfoModification) and the box each
// outcome shows. The passwords go only into the request.
#pragma once

#include <cstdint>
#include <string>

#include "shell/AccountRequests.h"

namespace app {

struct AccountChangeInput {
    std::string oldPassword, newPassword, confirmation, email;
};

// Texts of the account change.
inline constexpr uint32_t kTitleAccountChange = 141;
inline constexpr uint32_t kTextAccountChanged = 706;

// The first failing check's text id (671 to 684); 0 when all pass.
uint32_t AccountChangeInputTextId(const AccountChangeInput& in);
// The service's result code as text id: "0" 416, "-401" 422, "-411" 432, "-412" 433, "-500" 425,
// any other 420.
uint32_t AccountChangeCodeTextId(const std::string& code);

// Operation 7 (30 s) in the session sessionId: the service address on the cloud host with
// "/ipcam/ssservice", the session, OEM id "0", the three passwords and the e-mail address. Success
// shows 706 under 119; a service refusal its code's text, a request error "141 116 [error]!",
// both under 141 + 119; every box plain. The inputs are checked by the caller.
AccountOutcome ChangeAccountInfo(const AccountChangeInput& in, const std::string& sessionId);

} // namespace app
