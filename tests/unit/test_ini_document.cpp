/*
 * Tests IniDocument, the in-memory settings file. Parse splits text into sections of lines, the
 * Read calls look up section and key names without regard to case and take the first match, and
 * the Write calls change the first matching line or append a new one. Serialize, Save and SaveAs
 * write the document back with CR LF line ends and a blank line after each section. The integer
 * syntax accepted by ParseSettingsInteger is tested on its own.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "settings/ini_document.h"
#include "test_support.h"

namespace websaver {
namespace {

// Parses the text into a new document, so these tests need no file.
IniDocument Parsed(const std::string& text) {
  IniDocument doc;
  doc.Parse(text);
  return doc;
}

TEST(IniDocument, EndsLinesOnCrLfLfOrCr) {
  // The same two keys must come out whether lines end in CR LF, LF or a lone CR, and a last line
  // without a line end is still kept.
  const char* const texts[] = {
      "[Set]\r\nA=1\r\nB=two\r\n",
      "[Set]\nA=1\nB=two\n",
      "[Set]\rA=1\rB=two\r",
      "[Set]\r\nA=1\nB=two",  // mixed, no line end at the end
  };
  for (const char* text : texts) {
    IniDocument doc = Parsed(text);
    EXPECT_EQ(doc.ReadSection("Set"), (std::vector<std::string>{"A", "B"})) << text;
    EXPECT_EQ(doc.ReadString("Set", "B", "?"), "two") << text;
    EXPECT_EQ(doc.ReadInteger("Set", "A", 0), 1) << text;
  }
}

TEST(IniDocument, DropsCommentsBlankLinesAndLinesBeforeTheFirstSection) {
  IniDocument doc = Parsed(
      "A=outside\r\n"
      "; comment\r\n"
      "[Set]\r\n"
      "\r\n"
      ";A=commented\r\n"
      "  ;not a comment\r\n"
      "plain line\r\n"
      "A=inside\r\n");
  EXPECT_EQ(doc.SectionNames(), std::vector<std::string>{"Set"});
  // A line without "=" is kept with an empty key; a ";" that is not the first
  // character does not make a comment.
  EXPECT_EQ(doc.ReadSection("Set"), (std::vector<std::string>{"", "", "A"}));
  EXPECT_EQ(doc.ReadString("Set", "A", "?"), "inside");
  // Serialize writes back only the kept lines, in their order, followed by a blank line that
  // closes the section.
  EXPECT_EQ(doc.Serialize(), "[Set]\r\n  ;not a comment\r\nplain line\r\nA=inside\r\n\r\n");
}

TEST(IniDocument, TrimsNothing) {
  IniDocument doc = Parsed(
      "[Set]\r\n"
      "Name= padded value \r\n"
      "Spaced =1\r\n"
      " [Caption]\r\n"
      "Eq=a=b\r\n");
  EXPECT_EQ(doc.ReadString("Set", "Name", "?"), " padded value ");
  // Keys are not trimmed, so only the exact key "Spaced " with its blank is found.
  EXPECT_FALSE(doc.Find("Set", "Spaced"));
  EXPECT_EQ(doc.ReadString("Set", "Spaced ", "?"), "1");
  // A blank before "[" makes an ordinary line, not a section.
  EXPECT_FALSE(doc.SectionExists("Caption"));
  EXPECT_FALSE(doc.SectionExists(" [Caption]"));
  // The key ends at the first "=".
  EXPECT_EQ(doc.ReadString("Set", "Eq", "?"), "a=b");
}

TEST(IniDocument, NamesIgnoreCaseAndTheFirstMatchWins) {
  IniDocument doc = Parsed(
      "[SET]\r\n"
      "webinterval=30\r\n"
      "WebInterval=40\r\n"
      "[set]\r\n"
      "Other=x\r\n");
  // Both reads find the first webinterval line, 30, whatever the case of the section and key
  // names.
  EXPECT_EQ(doc.ReadInteger("Set", "WebInterval", 10), 30);
  EXPECT_EQ(doc.ReadInteger("sEt", "WEBINTERVAL", 10), 30);
  // The second section of the same name is never searched.
  EXPECT_FALSE(doc.Find("Set", "Other"));
  EXPECT_EQ(doc.ReadString("Set", "Other", "fallback"), "fallback");
}

TEST(IniDocument, MissingOrEmptyValuesGiveTheRightFallback) {
  IniDocument doc = Parsed("[Set]\r\nText=\r\nNumber=\r\nFlag=\r\nBad=12x\r\nTwo=2\r\n");
  // Empty: empty text, but the fallback for numbers and booleans.
  EXPECT_EQ(doc.ReadString("Set", "Text", "fallback"), "");
  EXPECT_EQ(doc.ReadInteger("Set", "Number", 7), 7);
  EXPECT_TRUE(doc.ReadBool("Set", "Flag", true));
  EXPECT_FALSE(doc.ReadBool("Set", "Flag", false));
  // "12x" is not a whole number, so the fallback 7 comes back, and "2" reads as true.
  EXPECT_EQ(doc.ReadInteger("Set", "Bad", 7), 7);
  EXPECT_TRUE(doc.ReadBool("Set", "Two", false));
  // Missing key or section.
  EXPECT_EQ(doc.ReadString("Set", "Absent", "fallback"), "fallback");
  EXPECT_EQ(doc.ReadInteger("Nowhere", "Number", -3), -3);
  EXPECT_TRUE(doc.ReadSection("Nowhere").empty());
}

TEST(ParseSettingsInteger, ReadsTheSettingsFileIntegerSyntax) {
  // An optional sign may follow leading blanks, followed by decimal digits or by "$" hex. "0x" is
  // accepted only as the very first characters. Trailing text, inner blanks and values outside 32
  // bits give nullopt. Hex is read as 32 bits, so $FFFFFFFF is -1 while $100000000 is out of
  // range.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"30", 30},
      {"+30", 30},
      {"-30", -30},
      {"   30", 30},
      {"  -30", -30},
      {"0030", 30},
      {"$1E", 30},
      {"$1e", 30},
      {"-$1E", -30},
      {"0x1E", 30},
      {"0X1e", 30},
      {"0x", std::nullopt},
      {"0X", std::nullopt},
      {"$", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"30 ", std::nullopt},
      {"30s", std::nullopt},
      {"3 0", std::nullopt},
      {"- 30", std::nullopt},
      {"1E", std::nullopt},
      {"$1G", std::nullopt},
      {"0x1G", std::nullopt},
      {" 0x1E", std::nullopt},  // "0x" counts only at the very start
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},
      {"$100000000", std::nullopt},
      {"0x100000000", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseSettingsInteger(text), expected) << '"' << text << '"';
}

TEST(IniDocument, WritesInPlaceOrAppendsAndSerializesWithCrLf) {
  IniDocument doc = Parsed(
      "[Set]\n"
      "keep=1\n"
      "webinterval=30\n"
      "WebInterval=40\n"
      "[Web]\n"
      "http://a/\n");
  // WriteInteger replaces the first line matching WebInterval in any case and writes the key as
  // the call gives it, leaving the second line as it was. New keys go to the end of their section,
  // and a section that does not exist yet is added at the end of the document.
  doc.WriteInteger("Set", "WebInterval", 12);
  doc.WriteBool("SET", "Flag", true);
  doc.WriteBool("Set", "Off", false);
  doc.WriteString("Caption", "FontName", "Arial");
  doc.WriteInteger("Caption", "X", -5);
  EXPECT_EQ(doc.Serialize(),
            "[Set]\r\n"
            "keep=1\r\n"
            "WebInterval=12\r\n"
            "WebInterval=40\r\n"
            "Flag=1\r\n"
            "Off=0\r\n"
            "\r\n"
            "[Web]\r\n"
            "http://a/\r\n"
            "\r\n"
            "[Caption]\r\n"
            "FontName=Arial\r\n"
            "X=-5\r\n"
            "\r\n");
  EXPECT_EQ(doc.ReadInteger("Set", "WebInterval", 0), 12);
}

TEST(IniDocument, SavesAndLoadsRealFiles) {
  testing::TempDir dir;
  // The file has LF line ends, a comment and a blank line. Save writes it back with CR LF line
  // ends and without the comment and the blank line.
  const std::string file = dir.Write("saver.002", "[Set]\nA=1\n; gone\n\n[Web]\nhttp://x/\n");
  IniDocument doc;
  doc.LoadFile(file);
  EXPECT_EQ(doc.FileName(), file);
  doc.WriteString("Set", "B", "2");
  std::string error;
  ASSERT_TRUE(doc.Save(&error)) << error;
  EXPECT_EQ(dir.Read("saver.002"), "[Set]\r\nA=1\r\nB=2\r\n\r\n[Web]\r\nhttp://x/\r\n\r\n");

  IniDocument missing;
  missing.Parse("[Old]\nA=1\n");
  // Loading a missing file empties the previously parsed content but still records the file name.
  missing.LoadFile(dir / "absent.002");
  EXPECT_TRUE(missing.SectionNames().empty());
  EXPECT_EQ(missing.FileName(), dir / "absent.002");
}

TEST(IniDocument, FailedSaveReportsAndLeavesNothingBehind) {
  testing::TempDir dir;
  IniDocument doc = Parsed("[Set]\nA=1\n");
  std::string error;
  EXPECT_FALSE(doc.SaveAs(dir / "no/such/folder/saver.002", &error));
  EXPECT_FALSE(error.empty());

  // A folder where the file should be: the folder and its content stay.
  dir.Write("taken.002/inside", "x");
  error.clear();
  EXPECT_FALSE(doc.SaveAs(dir / "taken.002", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(dir.Read("taken.002/inside"), "x");
  std::vector<std::string> left;
  // Only the folder may be left in dir: neither failed save may leave a partial or temporary file
  // behind.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"taken.002"});

  IniDocument unnamed;
  // A document that was never loaded or saved has no file name, so Save fails.
  EXPECT_FALSE(unnamed.Save(&error));
}

}  // namespace
}  // namespace websaver
