// websaver-pack: builds a saver by appending content and a payload to a bare
// websaver executable, and lists what a built saver carries.
//
// The finished file is laid out as websaver reads it (src/host/payload.h):
//
//   bare executable | embedded files | marker | settings name | "**" | zip
//
// The embedded files lie at the offsets written into the settings file's
// "zippos" section; "notzip" marks the ones stored as themselves. The zip
// archive holds the settings file and any further members and runs to the
// end of the file. Everything is checked in memory before the output is
// written, through a temporary file, in one step.

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/helpers.h"
#include "host/payload.h"
#include "platform/files.h"
#include "platform/program_paths.h"
#include "platform/zip_archive.h"
#include "settings/ini_document.h"

using namespace websaver;

namespace {

const char* const kUsageText =
    "Usage: websaver-pack --output SAVER --settings FILE [--executable BARE]\n"
    "                     [--embed KEY=PATH]... [--embed-stored KEY=PATH]...\n"
    "                     [--member PATH]...\n"
    "       websaver-pack --list SAVER\n"
    "Builds a saver: the bare websaver executable followed by the embedded\n"
    "files and a payload that carries the settings file.\n"
    "\n"
    "  --output SAVER        the saver to write (replaced when it exists)\n"
    "  --settings FILE       the settings file; its file name is the payload\n"
    "                        name. Its \"zippos\" and \"notzip\" sections are\n"
    "                        rewritten from the --embed options; comments go\n"
    "  --executable BARE     the bare executable (default: websaver beside\n"
    "                        this program)\n"
    "  --embed KEY=PATH      embed PATH zipped under the table key KEY\n"
    "  --embed-stored KEY=PATH\n"
    "                        embed PATH as itself under the table key KEY\n"
    "  --member PATH         put PATH into the payload archive, under its\n"
    "                        file name\n"
    "  --list SAVER          show the payload, archive members and embedded\n"
    "                        files of SAVER\n"
    "  --help                show this text\n"
    "\n"
    "A KEY is what websaver looks up: the file name of a content entry\n"
    "(\"page.html\" for \"page.html\" or \"(File) C:\\dir\\page.html\"), or the\n"
    "relative path of a \"(Resource) \" or \"(External) \" entry (\"css/site.css\");\n"
    "write \"**\" for \"=\" as the entries do. Exit status: 0 done, 1 refused,\n"
    "2 usage error.\n";

// Ends the program with a one-line message: status 2 for usage errors,
// 1 for refusals.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void UsageError(const std::string& message) { throw Failure{2, message}; }
[[noreturn]] void Refuse(const std::string& message) { throw Failure{1, message}; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The file-name part of a local path.
std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Embedded {
  std::string key;
  std::string path;
  bool stored = false;
  std::string bytes;  // what goes into the file: the file itself or its zip
};

struct Options {
  bool help = false;
  std::string list;
  std::string output;
  std::string settings;
  std::string executable;
  std::vector<Embedded> embedded;
  std::vector<std::string> members;
};

// An input file, read whole; refused when missing or unreadable.
std::string ReadInput(const std::string& path, const std::string& what) {
  if (!platform::FileExists(path)) {
    std::string hint;
    if (what.rfind("embedded", 0) == 0 && path.find('=') != std::string::npos)
      hint = " (a KEY cannot contain \"=\"; write \"**\" instead)";
    Refuse("cannot read the " + what + " " + Quoted(path) + ": no such file" + hint);
  }
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) Refuse("cannot read the " + what + " " + Quoted(path));
  return bytes;
}

void CheckKey(const std::string& key, const std::vector<Embedded>& earlier) {
  if (key.empty()) UsageError("an embedded file needs a KEY before \"=\"");
  // The key is an INI key: the line key + "_1=..." must read back as such.
  if (key.find_first_of(std::string("=\r\n\0", 4)) != std::string::npos)
    UsageError("the KEY " + Quoted(key) + " cannot contain \"=\" or a line break");
  if (key[0] == ';' || key[0] == '[')
    UsageError("the KEY " + Quoted(key) + " cannot begin with \";\" or \"[\"");
  // Keys compare without regard to case when websaver reads them.
  for (const Embedded& e : earlier)
    if (SameText(e.key, key)) UsageError("the KEY " + Quoted(key) + " is given twice");
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::string value;
    bool inlineValue = false;
    if (option.rfind("--", 0) == 0) {
      if (std::size_t eq = option.find('='); eq != std::string::npos) {
        value = option.substr(eq + 1);
        option = option.substr(0, eq);
        inlineValue = true;
      }
    } else {
      UsageError("unexpected argument " + Quoted(option));
    }
    if (option == "--help") {
      o.help = true;
      continue;
    }
    const bool known = option == "--output" || option == "--settings" || option == "--executable" ||
                       option == "--embed" || option == "--embed-stored" || option == "--member" ||
                       option == "--list";
    if (!known) UsageError("unknown option " + option);
    if (!inlineValue) {
      if (i + 1 >= args.size()) UsageError(option + " needs a value");
      value = args[++i];
    }
    if (value.empty()) UsageError(option + " needs a value");
    auto once = [&](std::string& field) {
      if (!field.empty()) UsageError(option + " is given twice");
      field = value;
    };
    if (option == "--output") {
      once(o.output);
    } else if (option == "--settings") {
      once(o.settings);
    } else if (option == "--executable") {
      once(o.executable);
    } else if (option == "--list") {
      once(o.list);
    } else if (option == "--member") {
      o.members.push_back(value);
    } else {
      // KEY=PATH: the key ends at the first "=", since a key holds none.
      std::size_t eq = value.find('=');
      if (eq == std::string::npos) UsageError(option + " needs KEY=PATH, not " + Quoted(value));
      Embedded e;
      e.key = value.substr(0, eq);
      e.path = value.substr(eq + 1);
      e.stored = option == "--embed-stored";
      CheckKey(e.key, o.embedded);
      if (e.path.empty()) UsageError(option + " " + Quoted(value) + " names no file");
      o.embedded.push_back(std::move(e));
    }
  }
  if (o.help) return o;
  if (!o.list.empty()) {
    if (!o.output.empty() || !o.settings.empty() || !o.executable.empty() || !o.embedded.empty() ||
        !o.members.empty())
      UsageError("--list takes no other option");
    return o;
  }
  if (o.output.empty()) UsageError("--output is missing");
  if (o.settings.empty()) UsageError("--settings is missing");
  return o;
}

// The settings document without its "zippos" and "notzip" sections: the
// table is written afresh, so no stale offsets or flags survive. Serialize
// gives one "[name]" line per section and no line of a section looks like
// one, so the text can be cut at those lines.
IniDocument WithoutEmbeddedTable(const IniDocument& settings) {
  std::string text = settings.Serialize();
  std::string kept;
  bool keep = true;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      keep = !SameText(name, "zippos") && !SameText(name, "notzip");
    }
    if (keep) kept += line + "\r\n";
  }
  IniDocument result;
  result.Parse(kept);
  return result;
}

// The name websaver's flat unpacking gives the member of a zipped embedded
// file: the file name of the destination it resolves the key to, in which
// "**" stands for "=".
std::string ZippedMemberName(const std::string& key) {
  return platform::MemberFileName(ReplaceAll(key, "**", "="));
}

void CheckPayloadName(const std::string& name) {
  auto refuse = [&](const std::string& why) {
    Refuse("the settings file name " + Quoted(name) + " cannot be the payload name: " + why);
  };
  if (!UsablePayloadName(name)) refuse("it is not a plain file name");
  if (name.find("**") != std::string::npos) refuse("it contains \"**\"");
  // The name ends at the first "**": a trailing "*" would end it early.
  if (name.back() == '*') refuse("it ends in \"*\"");
  // websaver unpacks the archive flat, by the part after the last "\", and
  // skips names that look like a drive path.
  if (name.find('\\') != std::string::npos) refuse("it contains \"\\\"");
  if (name.size() >= 2 && name[1] == ':') refuse("it looks like a drive path");
  // The working folder holds a folder of this name.
  if (name == "tmp") refuse("the working folder has a folder of that name");
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int Pack(const Options& o) {
  // The bare executable.
  std::string executable = o.executable;
  if (executable.empty()) {
    std::string self = platform::ExecutablePath();
    if (self.empty()) Refuse("cannot find this program's folder; give --executable");
    executable = platform::FolderOf(self) + "websaver";
  }
  std::string bare = ReadInput(executable, "bare executable");
  if (bare.empty()) Refuse("the bare executable " + Quoted(executable) + " is empty");
  struct stat bareStat {};
  if (::stat(executable.c_str(), &bareStat) != 0) Refuse("cannot read " + Quoted(executable));
  {
    std::size_t length = std::min(bare.size(), kPayloadWindow);
    if (ParsePayloadWindow(std::string_view(bare).substr(bare.size() - length)).found)
      Refuse("the executable " + Quoted(executable) +
             " already carries a payload; give a bare websaver executable");
  }

  // The settings file and its name.
  const std::string payloadName = BaseName(o.settings);
  CheckPayloadName(payloadName);
  IniDocument parsed;
  parsed.Parse(ReadInput(o.settings, "settings file"));
  IniDocument settings = WithoutEmbeddedTable(parsed);

  // The output must not replace one of the inputs.
  std::vector<std::string> inputs = {executable, o.settings};
  for (const Embedded& e : o.embedded) inputs.push_back(e.path);
  for (const std::string& m : o.members) inputs.push_back(m);

  // The archive members beside the settings file.
  std::vector<platform::ZipMember> members;
  members.push_back({payloadName, ""});
  for (const std::string& path : o.members) {
    std::string name = BaseName(path);
    if (name.empty() || name == "." || name == "..") UsageError("--member " + Quoted(path) + " names no file");
    for (const platform::ZipMember& m : members)
      if (m.name == name)
        UsageError("--member " + Quoted(path) + ": the archive already has a member " + Quoted(name));
    members.push_back({name, ReadInput(path, "member file")});
  }

  // The embedded files, in the order given, right after the executable.
  std::vector<Embedded> embedded = o.embedded;
  std::int64_t offset = static_cast<std::int64_t>(bare.size());
  for (Embedded& e : embedded) {
    std::string bytes = ReadInput(e.path, "embedded file");
    if (e.stored) {
      // websaver takes an empty range for a damaged one.
      if (bytes.empty())
        Refuse("the embedded file " + Quoted(e.path) + " is empty; give it with --embed to zip it");
      e.bytes = std::move(bytes);
    } else {
      std::string error;
      if (!platform::BuildZip({{ZippedMemberName(e.key), std::move(bytes)}}, e.bytes, &error))
        Refuse("cannot zip " + Quoted(e.path) + ": " + error);
    }
    const std::int64_t start = offset;
    const std::int64_t end = start + static_cast<std::int64_t>(e.bytes.size());
    if (end > INT32_MAX)
      Refuse("the embedded file " + Quoted(e.path) + " would end at offset " + std::to_string(end) +
             ", beyond the 32-bit offsets websaver reads");
    settings.WriteInteger("zippos", e.key + "_1", static_cast<std::int32_t>(start));
    settings.WriteInteger("zippos", e.key + "_2", static_cast<std::int32_t>(end));
    if (e.stored) settings.WriteString("notzip", e.key, "1");
    offset = end;
    if (e.key.find(':') != std::string::npos)
      std::fprintf(stderr, "websaver-pack: warning: the KEY %s contains \":\"; websaver never looks it up\n",
                   Quoted(e.key).c_str());
  }

  // The payload tail.
  members[0].bytes = settings.Serialize();
  std::string archive;
  std::string error;
  if (!platform::BuildZip(members, archive, &error)) Refuse("cannot build the payload archive: " + error);
  const std::string marker = PayloadMarker();
  std::string tail = marker + payloadName + "**" + archive;
  if (tail.size() > kPayloadWindow)
    Refuse("the payload (settings file and members, zipped) takes " + std::to_string(tail.size()) +
           " bytes, more than the " + std::to_string(kPayloadWindow) +
           " websaver reads; embed large files with --embed instead of --member");

  std::string saver;
  saver.reserve(static_cast<std::size_t>(offset) + tail.size());
  saver += bare;
  for (const Embedded& e : embedded) saver += e.bytes;
  const std::size_t markerAt = saver.size();
  saver += tail;

  // Read the result back as websaver will: the first marker in the window
  // must be the one written here, followed by the name and the archive.
  const std::size_t windowStart = saver.size() - std::min(saver.size(), kPayloadWindow);
  const std::string_view window = std::string_view(saver).substr(windowStart);
  PayloadTail check = ParsePayloadWindow(window);
  if (!check.found || window.find(marker) + windowStart != markerAt)
    Refuse("the embedded files contain the payload marker text within the last " +
           std::to_string(kPayloadWindow) + " bytes; websaver would misread the saver");
  if (!check.wellFormed || check.name != payloadName ||
      check.archiveOffset + windowStart != markerAt + marker.size() + payloadName.size() + 2)
    Refuse("the payload would not read back as written" +
           (check.problem.empty() ? std::string() : ": " + check.problem));

  for (const std::string& input : inputs)
    if (SameFile(o.output, input)) Refuse("the output " + Quoted(o.output) + " is one of the inputs");
  struct stat outStat {};
  if (::stat(o.output.c_str(), &outStat) == 0 && !S_ISREG(outStat.st_mode))
    Refuse("the output " + Quoted(o.output) + " exists and is not a file");

  // The run bits of the bare executable; the owner may always run it.
  unsigned mode = bareStat.st_mode & 0777;
  if (!(mode & S_IXUSR)) mode = 0755;
  mode |= S_IRUSR | S_IWUSR;
  if (!platform::WriteFileAtomic(o.output, saver, mode, &error)) Refuse(error);
  std::printf("websaver-pack: wrote %s (%zu bytes: executable %zu, embedded %zu, payload %zu)\n",
              o.output.c_str(), saver.size(), bare.size(), markerAt - bare.size(), tail.size());
  return 0;
}

// --list

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Opens an archive held in memory (the bytes must outlive it).
ZipPtr OpenZip(std::string_view bytes) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
  zip_error_fini(&ze);
  if (!src) return nullptr;
  zip_error_init(&ze);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
  zip_error_fini(&ze);
  if (!z) zip_source_free(src);
  return ZipPtr(z);
}

bool ReadMember(zip_t* z, zip_uint64_t index, std::string& bytes) {
  zip_stat_t st;
  if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  zip_file_t* f = zip_fopen_index(z, index, 0);
  if (!f) return false;
  bytes.assign(st.size, '\0');
  zip_int64_t n = zip_fread(f, bytes.data(), st.size);
  zip_fclose(f);
  return n >= 0 && static_cast<zip_uint64_t>(n) == st.size;
}

int List(const std::string& path) {
  std::string saver = ReadInput(path, "saver");
  const std::size_t windowStart = saver.size() - std::min(saver.size(), kPayloadWindow);
  const std::string_view window = std::string_view(saver).substr(windowStart);
  PayloadTail tail = ParsePayloadWindow(window);
  std::printf("saver\t%s\t%zu bytes\n", path.c_str(), saver.size());
  if (!tail.found) {
    std::printf("payload\tnone (a bare executable)\n");
    return 1;
  }
  const std::size_t markerAt = windowStart + window.find(PayloadMarker());
  if (!tail.wellFormed) {
    std::printf("payload\tdamaged at offset %zu: %s\n", markerAt, tail.problem.c_str());
    return 1;
  }
  std::printf("payload\t%s\tmarker at %zu, archive %zu bytes\n", tail.name.c_str(), markerAt,
              window.size() - tail.archiveOffset);
  int status = 0;
  ZipPtr z = OpenZip(window.substr(tail.archiveOffset));
  if (!z) {
    std::printf("archive\tdamaged\n");
    return 1;
  }
  IniDocument settings;
  bool haveSettings = false;
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(z.get(), index, ZIP_FL_ENC_RAW, &st) != 0) continue;
    std::printf("member\t%s\t%llu\n", st.name, static_cast<unsigned long long>(st.size));
    std::string bytes;
    if (!haveSettings && platform::MemberFileName(st.name) == tail.name && ReadMember(z.get(), index, bytes)) {
      settings.Parse(bytes);
      haveSettings = true;
    }
  }
  if (!haveSettings) {
    std::printf("settings\tmissing: the archive holds no %s\n", tail.name.c_str());
    return 1;
  }

  // The table keys, in file order, each once.
  std::vector<std::string> keys;
  for (const std::string& line : settings.ReadSection("zippos")) {
    if (line.size() < 3 || line[line.size() - 2] != '_' || (line.back() != '1' && line.back() != '2')) continue;
    std::string key = line.substr(0, line.size() - 2);
    bool seen = false;
    for (const std::string& k : keys) seen = seen || SameText(k, key);
    if (!seen) keys.push_back(key);
  }
  for (const std::string& key : keys) {
    // Read as websaver reads them.
    const std::int64_t start = settings.ReadInteger("zippos", key + "_1", 0);
    const std::int64_t end = settings.ReadInteger("zippos", key + "_2", 0);
    const bool stored = settings.ReadBool("notzip", key, false);
    std::string verdict = "ok";
    if (start == 0 || end == 0) {
      verdict = "absent (an offset is 0 or missing)";
    } else if (start < 0 || end <= start || end > static_cast<std::int64_t>(saver.size())) {
      verdict = "invalid: the range lies outside the file";
    } else if (end > static_cast<std::int64_t>(markerAt)) {
      verdict = "invalid: the range runs into the payload";
    } else if (!stored) {
      std::string error;
      std::string bytes = saver.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
      std::vector<std::string> names = platform::ListZip(bytes, &error);
      bool has = false;
      for (const std::string& n : names) has = has || platform::MemberFileName(n) == ZippedMemberName(key);
      if (!error.empty())
        verdict = "invalid: not a zip archive (" + error + ")";
      else if (!has)
        verdict = "invalid: the archive has no member " + Quoted(ZippedMemberName(key));
    }
    if (verdict != "ok") status = 1;
    std::printf("embedded\t%s\t%lld\t%lld\t%lld\t%s\t%s\n", key.c_str(), static_cast<long long>(start),
                static_cast<long long>(end), static_cast<long long>(end - start), stored ? "stored" : "zipped",
                verdict.c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = ParseOptions(argc, argv);
    if (o.help) {
      std::fputs(kUsageText, stdout);
      return 0;
    }
    return o.list.empty() ? Pack(o) : List(o.list);
  } catch (const Failure& f) {
    std::fprintf(stderr, "websaver-pack: %s%s\n", f.message.c_str(), f.status == 2 ? " (see --help)" : "");
    return f.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "websaver-pack: %s\n", e.what());
    return 1;
  }
}
