// The program's own credit line ("- Powered by" and its link) shown by the
// settings dialog and the text preview: the name and address of the maker
// of the saver builder. A build may set its own with -DWEBSAVER_CREDIT_NAME
// and -DWEBSAVER_CREDIT_ADDRESS.
#pragma once

#include "settings/saver_settings.h"

namespace websaver {

#ifndef WEBSAVER_CREDIT_NAME
#define WEBSAVER_CREDIT_NAME "websaver"
#endif
#ifndef WEBSAVER_CREDIT_ADDRESS
#define WEBSAVER_CREDIT_ADDRESS "https://websaver.example.org/"
#endif

inline constexpr const char* kCreditName = WEBSAVER_CREDIT_NAME;
inline constexpr const char* kCreditAddress = WEBSAVER_CREDIT_ADDRESS;

// A saver sold on (resell) or told so (HideTrevixText) carries no credit.
inline bool ShowsCredit(const TSaverSetting& s) { return !s.resell && !s.HideTrevixText; }

}  // namespace websaver
