// Checking the current user's password with PAM.
#pragma once

#include <string>

namespace websaver::platform {

enum class PasswordCheck {
  Accepted,     // the password is right
  Refused,      // the password is wrong
  Unavailable,  // the check itself failed: no service, a module error, ...
};

// Asks PAM (service, user) whether password is right. Blocks: run it off the
// UI thread. The password is answered to PAM's prompts only, and the copies
// made for PAM are wiped before they are freed.
PasswordCheck CheckPassword(const std::string& service, const std::string& user,
                            const std::string& password);

// The name of the user running the program ("" when unknown).
std::string CurrentUserName();

}  // namespace websaver::platform
