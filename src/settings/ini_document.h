// An in-memory INI document with the settings-file rules of the saver:
//  - "[name]" lines open sections; lines before the first section, empty
//    lines and lines that begin with ";" are dropped;
//  - every other line of a section is kept in order; the key of a line is
//    the text before its first "=", the value the text after it; nothing is
//    trimmed;
//  - section names and keys compare without regard to (ASCII) case; the
//    first matching section and line win;
//  - saving writes each section as "[name]", its lines and one empty line,
//    with CR LF line ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace websaver {

class IniDocument {
 public:
  IniDocument() = default;

  // Replaces the content with the parsed text (CR LF, LF or CR end lines).
  void Parse(const std::string& text);
  // Loads from a file; a file that cannot be read gives an empty document.
  // The file name is kept for Save.
  void LoadFile(const std::string& path);

  std::string Serialize() const;
  // Saves atomically to the file given to LoadFile (or to path). False with
  // error set when it could not be saved; the old file is then unchanged.
  bool Save(std::string* error = nullptr) const;
  bool SaveAs(const std::string& path, std::string* error = nullptr) const;
  const std::string& FileName() const { return file_; }
  void SetFileName(const std::string& path) { file_ = path; }

  bool SectionExists(const std::string& section) const;
  // The keys of all lines of the section, in order ("" for a line without
  // "="); nothing for a missing section.
  std::vector<std::string> ReadSection(const std::string& section) const;
  std::vector<std::string> SectionNames() const;

  // The value of the first matching line, or nothing.
  std::optional<std::string> Find(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  std::int32_t ReadInteger(const std::string& section, const std::string& key,
                           std::int32_t fallback) const;
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };
  const Section* FindSection(const std::string& name) const;
  Section& SectionFor(const std::string& name);

  std::vector<Section> sections_;
  std::string file_;
};

// Reads an integer the way the settings file stores them: optional leading
// blanks, an optional sign, decimal digits or "$" and hexadecimal digits, and
// nothing else. Values longer than two characters that start with "0x" or
// "0X" are hexadecimal too. Nothing when the text is not such an integer or
// does not fit 32 bits.
std::optional<std::int32_t> ParseSettingsInteger(const std::string& text);

// True for letters A-Z/a-z compared without regard to case.
bool SameText(const std::string& a, const std::string& b);

}  // namespace websaver
