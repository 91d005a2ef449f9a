/*
 * Keeps per-user settings in memory as keys holding named DWord or string values, read from and
 * written to a text file made of "[key]" lines and name=value lines. Load fills keys_ through
 * Parse. CreateKey, SetDWord and SetString change keys_ at once and also queue each change in
 * pending_. Commit locks the file, reads it again so that changes saved meanwhile by other
 * processes are kept, replays the queued changes on top and writes the result atomically. Key and
 * value names compare without regard to case.
 */
#include "platform/key_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files.h"

namespace websaver::platform {

namespace {

bool SameName(const std::string& a, const std::string& b) {
  // Equal sizes are checked first, so strncasecmp only has to compare a.size() bytes for an ASCII
  // case-insensitive match.
  return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Quote(const std::string& s) {
  // Escapes backslash, quote, line feed and carriage return, so every value stays on one line;
  // Unquote reverses this.
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted text starting at pos (at the opening quote); pos ends after
// the closing quote. False when the text is not well formed.
bool Unquote(const std::string& line, size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      char e = line[pos];
      // Any other escaped character is kept as it is, so an escaped quote or backslash yields that
      // character.
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

std::string UserKeyStore::DefaultFile() {
  std::string base;
  // Empty variables count as unset; with HOME set to H and no XDG_CONFIG_HOME, the result is H +
  // "/.config/websaver/keys.reg".
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return WithSlash(base) + "websaver/keys.reg";
}

UserKeyStore::UserKeyStore(std::string file) : file_(std::move(file)) {}

std::string UserKeyStore::Normalize(const std::string& key) {
  std::string k = key;
  while (!k.empty() && k.front() == '\\') k.erase(0, 1);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return k;
}

bool UserKeyStore::Load() {
  keys_.clear();
  pending_.clear();
  std::string text;
  // A file that cannot be read counts as success only when it does not exist, which leaves an
  // empty store; queued changes are dropped in both cases.
  if (!ReadWholeFile(file_, text)) return !FileExists(file_);
  return Parse(text);
}

bool UserKeyStore::Parse(const std::string& text) {
  keys_.clear();
  Key* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with ';' are skipped as comments.
    if (line.empty() || line[0] == ';') continue;
    // A bracketed line opens a key, or reopens one of the same name in any case; value lines
    // before the first key are ignored.
    if (line.front() == '[' && line.back() == ']') {
      current = &MakeKey(keys_, line.substr(1, line.size() - 2));
      continue;
    }
    if (!current) continue;
    std::string name;
    size_t pos = 0;
    // '@' stands for the key's default value, whose name is empty.
    if (line[0] == '@') {
      pos = 1;
    } else if (!Unquote(line, pos, name)) {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    KeyValue value;
    // The hex digits after "dword:" must parse completely and fit in 32 bits; otherwise the whole
    // line is dropped.
    if (line.compare(pos, 6, "dword:") == 0) {
      std::string digits = line.substr(pos + 6);
      char* endp = nullptr;
      errno = 0;
      unsigned long v = std::strtoul(digits.c_str(), &endp, 16);
      if (digits.empty() || *endp || errno || v > 0xFFFFFFFFul) continue;
      value.type = KeyValue::Type::DWord;
      value.dword = static_cast<std::uint32_t>(v);
    } else {
      // A string value must end exactly at its closing quote; trailing text drops the line.
      if (!Unquote(line, pos, value.text) || pos != line.size()) continue;
      value.type = KeyValue::Type::String;
    }
    Apply(keys_, Change{current->path, name, value}, *this);
    // current is looked up again after Apply, so it never relies on a reference taken before keys_
    // was changed.
    current = &MakeKey(keys_, current->path);
  }
  return true;
}

std::string UserKeyStore::Serialize() const {
  // Keys keep their order and values their insertion order; DWords are written as eight hex
  // digits, which Parse reads back.
  std::string out = "; websaver per-user settings\n";
  for (const Key& key : keys_) {
    out += "\n[" + key.path + "]\n";
    for (const Entry& e : key.values) {
      out += e.name.empty() ? std::string("@") : Quote(e.name);
      out += '=';
      if (e.value.type == KeyValue::Type::DWord) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", e.value.dword);
        out += buf;
      } else {
        out += Quote(e.value.text);
      }
      out += '\n';
    }
  }
  return out;
}

const UserKeyStore::Key* UserKeyStore::FindKey(const std::string& key) const {
  std::string k = Normalize(key);
  for (const Key& existing : keys_)
    if (SameName(existing.path, k)) return &existing;
  return nullptr;
}

UserKeyStore::Key& UserKeyStore::MakeKey(std::vector<Key>& keys, const std::string& key) {
  std::string k = Normalize(key);
  // Returns the existing key on a case-insensitive match, otherwise appends a new one; the
  // reference lasts only until keys grows again.
  for (Key& existing : keys)
    if (SameName(existing.path, k)) return existing;
  keys.push_back(Key{k, {}});
  return keys.back();
}

void UserKeyStore::Apply(std::vector<Key>& keys, const Change& change, UserKeyStore& self) {
  Key& key = self.MakeKey(keys, change.key);
  // A change without a name only makes sure the key exists; a matching name keeps its first
  // spelling and takes the new value, otherwise a new entry is appended.
  if (!change.name) return;
  for (Entry& e : key.values) {
    if (SameName(e.name, *change.name)) {
      e.value = change.value;
      return;
    }
  }
  key.values.push_back(Entry{*change.name, change.value});
}

std::string UserKeyStore::WritableKey(const std::string& key) const {
  // A line break would end the key's "[...]" line in the file and let the
  // rest of the name open a key of its own.
  if (key.find_first_of("\r\n") != std::string::npos)
    throw KeyStoreError("A key name in " + file_ + " cannot hold a line break");
  return Normalize(key);
}

bool UserKeyStore::KeyExists(const std::string& key) const { return FindKey(key) != nullptr; }

std::optional<KeyValue> UserKeyStore::Value(const std::string& key, const std::string& name) const {
  const Key* k = FindKey(key);
  if (!k) return std::nullopt;
  for (const Entry& e : k->values)
    if (SameName(e.name, name)) return e.value;
  return std::nullopt;
}

std::optional<std::uint32_t> UserKeyStore::ReadDWord(const std::string& key,
                                                     const std::string& name) const {
  auto v = Value(key, name);
  if (!v) return std::nullopt;
  if (v->type != KeyValue::Type::DWord)
    throw KeyStoreError("Invalid data type for '" + name + "'");
  return v->dword;
}

void UserKeyStore::CreateKey(const std::string& key) {
  // Each setter updates keys_ at once, so reads see the change before Commit, and queues it so
  // Commit can replay it over the file's current contents.
  Change c{WritableKey(key), std::nullopt, {}};
  Apply(keys_, c, *this);
  pending_.push_back(std::move(c));
}

void UserKeyStore::SetDWord(const std::string& key, const std::string& name, std::uint32_t value) {
  KeyValue v;
  v.type = KeyValue::Type::DWord;
  v.dword = value;
  Change c{WritableKey(key), name, v};
  Apply(keys_, c, *this);
  pending_.push_back(std::move(c));
}

void UserKeyStore::SetString(const std::string& key, const std::string& name,
                             const std::string& value) {
  KeyValue v;
  v.type = KeyValue::Type::String;
  v.text = value;
  Change c{WritableKey(key), name, v};
  Apply(keys_, c, *this);
  pending_.push_back(std::move(c));
}

void UserKeyStore::Commit() {
  std::string folder = FolderOf(file_);
  if (!folder.empty() && !MakeFolders(folder))
    throw KeyStoreError("Failed to create the folder of " + file_ + ": " + std::strerror(errno));
  // The separate ".lock" file makes Commits of other processes wait across the whole
  // read-modify-write; the lock is released when it leaves scope, after the rename.
  FileLock lock(file_ + ".lock");
  if (!lock.held())
    throw KeyStoreError("Failed to lock " + file_ + ": " + std::strerror(errno));
  // The queued changes are taken out here, so after a throw below they are not replayed by a later
  // Commit.
  std::vector<Change> changes = std::move(pending_);
  pending_.clear();
  std::string text;
  // Reading the file again picks up what other processes saved since Load; the queued changes then
  // override those values.
  if (ReadWholeFile(file_, text)) {
    Parse(text);
  } else if (FileExists(file_)) {
    throw KeyStoreError("Failed to read " + file_ + ": " + std::strerror(errno));
  } else {
    keys_.clear();
  }
  for (const Change& c : changes) Apply(keys_, c, *this);
  std::string error;
  // Mode 0600 keeps the settings file readable and writable only by its owner.
  if (!WriteFileAtomic(file_, Serialize(), 0600, &error))
    throw KeyStoreError("Failed to save " + file_ + ": " + error);
}

}  // namespace websaver::platform
