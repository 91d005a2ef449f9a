/*
 * Keeps a settings file as an ordered list of sections, each an ordered list of raw lines, and
 * answers every read and write by a linear, case-blind scan of them. Parse or LoadFile fills the
 * list. Find is the one lookup that the readers build on, and the writers all go through
 * WriteString, which edits a line in place or appends one. Serialize turns the list back into
 * text, which Save and SaveAs pass to the platform's atomic write.
 */
#include "settings/ini_document.h"

#include "platform/files.h"

namespace websaver {

namespace {

// ASCII only: adds 32 to 'A' through 'Z', so 'Q' becomes 'q', and returns every other byte
// unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A line matches only when the text before its first '=' has exactly the key's length and letters.
// Blanks count, so "Key =1" does not match the key "Key", and an empty key matches a line that
// starts with '='.
bool KeyMatches(const std::string& line, const std::string& key) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq != key.size()) return false;
  for (size_t i = 0; i < eq; ++i)
    if (Lower(line[i]) != Lower(key[i])) return false;
  return true;
}

}  // namespace

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::optional<std::int32_t> ParseSettingsInteger(const std::string& input) {
  std::string text = input;
  // The 0x prefix becomes $ only at the very start of the input, before blanks and sign are
  // skipped. So "0x1F" reads as 31, while " 0x1F" and "-0x1F" stop at the x and give nothing.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = "$" + text.substr(2);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  // No digits after the blanks, sign or $ gives nothing, so "", "-" and "$" are all refused.
  if (i >= text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // The check runs after each digit, so the 64-bit sum never wraps.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) {
    // Hexadecimal digits give the 32 bits as they stand ($FFFFFFFF is -1).
    auto bits = static_cast<std::uint32_t>(value);
    // Negating in unsigned arithmetic wraps, so "-$1" gives 0xFFFFFFFF, which is -1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }
  if (negative) {
    // 0x80000000 is allowed here so that "-2147483648" gives the smallest int32, while the
    // unsigned "2147483648" is refused below.
    if (value > 0x80000000ull) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
  }
  if (value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void IniDocument::Parse(const std::string& text) {
  sections_.clear();
  Section* current = nullptr;
  size_t start = 0;
  const size_t n = text.size();
  while (start < n) {
    size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    std::string line = text.substr(start, end - start);
    // A CR followed directly by LF counts as one line end. A lone CR or LF also ends a line, so
    // "a\r\rb" yields "a", an empty line that is dropped, and "b".
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    // front and back are safe to call because empty lines were skipped above. "[]" opens a section
    // with an empty name, and a repeated name opens a second section that FindSection never
    // reaches.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      sections_.push_back(Section{line.substr(1, line.size() - 2), {}});
      current = &sections_.back();
      continue;
    }
    // Lines before the first header have no section and are discarded.
    if (current) current->lines.push_back(std::move(line));
  }
}

void IniDocument::LoadFile(const std::string& path) {
  file_ = path;
  std::string text;
  if (platform::ReadWholeFile(path, text)) {
    Parse(text);
  } else {
    sections_.clear();
  }
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const Section& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const std::string& line : s.lines) out += line + "\r\n";
    out += "\r\n";
  }
  return out;
}

bool IniDocument::Save(std::string* error) const { return SaveAs(file_, error); }

bool IniDocument::SaveAs(const std::string& path, std::string* error) const {
  if (path.empty()) {
    if (error) *error = "no file name";
    return false;
  }
  return platform::WriteFileAtomic(path, Serialize(), 0644, error);
}

const IniDocument::Section* IniDocument::FindSection(const std::string& name) const {
  for (const Section& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

IniDocument::Section& IniDocument::SectionFor(const std::string& name) {
  for (Section& s : sections_)
    if (SameText(s.name, name)) return s;
  sections_.push_back(Section{name, {}});
  return sections_.back();
}

bool IniDocument::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

std::vector<std::string> IniDocument::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section)) {
    for (const std::string& line : s->lines) {
      size_t eq = line.find('=');
      keys.push_back(eq == std::string::npos ? std::string() : line.substr(0, eq));
    }
  }
  return keys;
}

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::optional<std::string> IniDocument::Find(const std::string& section,
                                             const std::string& key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  for (const std::string& line : s->lines)
    if (KeyMatches(line, key)) return line.substr(key.size() + 1);
  return std::nullopt;
}

std::string IniDocument::ReadString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
  auto v = Find(section, key);
  return v ? *v : fallback;
}

std::int32_t IniDocument::ReadInteger(const std::string& section, const std::string& key,
                                      std::int32_t fallback) const {
  auto v = Find(section, key);
  if (!v) return fallback;
  // A value that is not an integer, such as "abc" or "12 " with a trailing blank, gives the
  // fallback just as a missing line does.
  return ParseSettingsInteger(*v).value_or(fallback);
}

bool IniDocument::ReadBool(const std::string& section, const std::string& key,
                           bool fallback) const {
  // Any nonzero integer reads as true, so "2" or "$FF" are true.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniDocument::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
  Section& s = SectionFor(section);
  for (std::string& line : s.lines) {
    // Only the first matching line is rewritten, spelled with the key exactly as passed. Later
    // duplicates stay in the document.
    if (KeyMatches(line, key)) {
      line = key + "=" + value;
      return;
    }
  }
  s.lines.push_back(key + "=" + value);
}

void IniDocument::WriteInteger(const std::string& section, const std::string& key,
                               std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniDocument::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace websaver
