// The per-user typed key store: keys named like registry paths
// ("Software\Halvane\saver.scr", "Control Panel\desktop"), each with a
// default value and named values typed DWORD or string.
//
// It lives in one text file, $XDG_CONFIG_HOME/websaver/keys.reg by default:
//
//   [Software\Halvane\saver.scr]
//   @="/opt/saver"
//   "WebInterval"=dword:0000001e
//
// Key and value names compare without regard to case. Writes go through a
// lock and an atomic replace, so concurrent writers lose nothing they did
// not both change and a crash never leaves a half-written file.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace websaver::platform {

struct KeyValue {
  enum class Type { DWord, String };
  Type type = Type::String;
  std::uint32_t dword = 0;
  std::string text;
};

class KeyStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UserKeyStore {
 public:
  // The default file, from $XDG_CONFIG_HOME (or ~/.config).
  static std::string DefaultFile();

  explicit UserKeyStore(std::string file = DefaultFile());

  // Reads the file; a missing file is an empty store. False when the file
  // exists but cannot be read.
  bool Load();

  bool KeyExists(const std::string& key) const;
  // The value, or nothing when the key or value is missing. name "" is the
  // key's default value.
  std::optional<KeyValue> Value(const std::string& key, const std::string& name) const;
  // A DWORD value; throws KeyStoreError when the value is of another type.
  std::optional<std::uint32_t> ReadDWord(const std::string& key, const std::string& name) const;

  // Changes in memory; Commit() stores them. A key name with a line break
  // is refused with KeyStoreError.
  void CreateKey(const std::string& key);
  void SetDWord(const std::string& key, const std::string& name, std::uint32_t value);
  void SetString(const std::string& key, const std::string& name, const std::string& value);

  // Takes the store's lock, reads the file afresh, applies the changes made
  // since the last Load or Commit, and replaces the file atomically.
  // On failure throws KeyStoreError naming the file.
  void Commit();

  const std::string& file() const { return file_; }

 private:
  struct Entry {
    std::string name;
    KeyValue value;
  };
  struct Key {
    std::string path;
    std::vector<Entry> values;
  };
  struct Change {
    std::string key;
    std::optional<std::string> name;  // nothing: only create the key
    KeyValue value;
  };

  static std::string Normalize(const std::string& key);
  // The normalized name of a key to write; throws KeyStoreError for a name
  // the file cannot hold.
  std::string WritableKey(const std::string& key) const;
  const Key* FindKey(const std::string& key) const;
  Key& MakeKey(std::vector<Key>& keys, const std::string& key);
  static void Apply(std::vector<Key>& keys, const Change& change, UserKeyStore& self);
  bool Parse(const std::string& text);
  std::string Serialize() const;

  std::string file_;
  std::vector<Key> keys_;
  std::vector<Change> pending_;
};

}  // namespace websaver::platform
