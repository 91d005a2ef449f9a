#include "show/password_check.h"

#include "platform/key_store.h"

namespace websaver {

bool SaverPasswordSet() {
  try {
    platform::UserKeyStore store;
    if (!store.Load()) return false;
    auto v = store.ReadDWord("Control Panel\\desktop", "ScreenSaveUsePassword");
    return v && *v != 0;
  } catch (const platform::KeyStoreError&) {
    return false;  // a value that is not a number: no password
  }
}

PasswordVerdict VerifySaverPassword() {
  if (ParentWindow != 0) return PasswordVerdict::Keep;
  return SaverPasswordSet() ? PasswordVerdict::Ask : PasswordVerdict::Close;
}

}  // namespace websaver
