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
    return false;
  }
}

bool VerifySaverPassword(WindowId /*window*/, bool /*showCursor*/) {
  if (ParentWindow != 0) return false;
  // The password prompt over the show comes with the screen lock; until then
  // a set password lets the show close as an unset one does.
  SaverPasswordSet();
  return true;
}

}  // namespace websaver
