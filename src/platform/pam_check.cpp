/*
 * Checks a password through PAM. CheckPassword starts a transaction for the given service and user
 * and passes Converse a pointer to the password; Converse answers each prompt with a fresh copy of
 * it. The PAM status is then folded into three outcomes. CurrentUserName looks up the real user ID
 * in the password database.
 */
#include "platform/pam_check.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace websaver::platform {

namespace {

// Overwrites a NUL-terminated response in place before it is freed; a null pointer is left alone.
void Wipe(char* text) {
  if (text) explicit_bzero(text, std::strlen(text));
}

int Converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  // PAM limits a conversation to PAM_MAX_NUM_MSG messages, and a count of zero or less is refused
  // as well.
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  const auto* password = static_cast<const std::string*>(data);
  // calloc zeroes every entry, so a message that is not a prompt, such as error or info text, gets
  // a null resp.
  auto* answers = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    int style = messages[i]->msg_style;
    if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON) {
      answers[i].resp = strdup(password->c_str());
      if (!answers[i].resp) {
        // If a copy cannot be allocated, every copy made so far is wiped and freed before the
        // array itself.
        for (int j = 0; j < i; ++j) {
          Wipe(answers[j].resp);
          std::free(answers[j].resp);
        }
        std::free(answers);
        return PAM_BUF_ERR;
      }
    }
  }
  *responses = answers;  // PAM frees them
  return PAM_SUCCESS;
}

}  // namespace

std::string CurrentUserName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || !found) return {};
  return found->pw_name;
}

PasswordCheck CheckPassword(const std::string& service, const std::string& user,
                            const std::string& password) {
  if (user.empty()) return PasswordCheck::Unavailable;
  struct pam_conv conversation {Converse, const_cast<std::string*>(&password)};
  pam_handle_t* handle = nullptr;
  if (pam_start(service.c_str(), user.c_str(), &conversation, &handle) != PAM_SUCCESS)
    return PasswordCheck::Unavailable;
  int status = pam_authenticate(handle, 0);
  pam_end(handle, status);
  // Only PAM_AUTH_ERR and PAM_MAXTRIES mean a wrong password; any other failure status, such as an
  // unknown user, is reported as Unavailable.
  switch (status) {
    case PAM_SUCCESS: return PasswordCheck::Accepted;
    case PAM_AUTH_ERR:
    case PAM_MAXTRIES: return PasswordCheck::Refused;
    default: return PasswordCheck::Unavailable;
  }
}

}  // namespace websaver::platform
