// Content entries: the lines of the content sections of the settings file,
// and how an entry resolves to the address or file to open.
#pragma once

#include <string>

#include "settings/saver_settings.h"

namespace websaver {

// Fills list from the section of SettingsIni: the enabled lines in order;
// "(Resource) " and "(External) " lines are unpacked, never listed.
void BuildContentList(const std::string& section, ContentList& list);

// Builds the five lists of SaverSettings.
void BuildContentLists();

// Shuffles once the lists whose sequence code asks for it.
void ShuffleContentLists();

// Puts list into a random order.
void ShuffleList(ContentList& list);

// Rewrites entry in place into the address or path to open; true when that
// target exists (always for a web address).
bool ResolveContentEntry(std::string& entry);

// When entry begins with prefix, the text after it (and with update the
// entry itself becomes that text); otherwise the whole entry, unchanged.
std::string StripPrefix(std::string& entry, const std::string& prefix, bool update);

// Unpacks the embedded file of one "(Resource) " or "(External) " entry into
// the working folder, under its relative name. A name that would leave the
// working folder is refused (returns false).
bool ExtractAuxiliaryEntry(const std::string& entry);

// A relative path that stays inside its folder: no empty name, no absolute
// start, no ".." step. "\" separates like "/". Returns the path with "/"
// separators, or "" when it is refused.
std::string SafeRelativePath(const std::string& path);

}  // namespace websaver
