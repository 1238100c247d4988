// The table of settings against what people read (the README's table) and against what
// its own code does, and the explanation the tool shows of a settings file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/settings_file.h"
#include "config/settings_shown.h"
#include "config/settings_table.h"
#include "support/temp_folder.h"

extern const char README_TEXT[];

namespace orvane {
namespace {

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

std::string Cell(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '`') out += c;
  const std::size_t from = out.find_first_not_of(' '), to = out.find_last_not_of(' ');
  return from == std::string::npos ? std::string() : out.substr(from, to - from + 1);
}

// The rows of the README's table under "## Settings": its cells, without the header.
std::vector<std::vector<std::string>> ReadmeSettingsRows() {
  const std::string text = README_TEXT;
  std::size_t at = text.find("\n## Settings\n");
  std::vector<std::vector<std::string>> rows;
  if (at == std::string::npos) return rows;
  at = text.find("\n|", at);
  std::istringstream lines(text.substr(at + 1));
  std::string line;
  bool header = true;
  while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
    std::vector<std::string> cells;
    std::size_t from = 1, bar;
    while ((bar = line.find('|', from)) != std::string::npos) {
      cells.push_back(Cell(line.substr(from, bar - from)));
      from = bar + 1;
    }
    if (header) {
      EXPECT_EQ(cells, (std::vector<std::string>{"key", "default", "without a settings file", "range", "meaning"}));
      header = false;
    } else if (cells.empty() || cells[0].find("---") == std::string::npos) {
      rows.push_back(cells);
    }
  }
  return rows;
}

TEST(SettingsTable, TheReadmeTableIsTheModulesTable) {
  const auto rows = ReadmeSettingsRows();
  ASSERT_EQ(rows.size(), SETTINGS_TABLE_SIZE) << "the README's table has other keys than the module's";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SettingRow& row = SETTINGS_TABLE[i];
    const std::vector<std::string> expected{Narrow(row.key), row.withFile, row.withoutFile, row.range, row.meaning};
    EXPECT_EQ(rows[i], expected) << "README row " << i;
  }
}

// The default columns say what the code makes of a file without the key and of no file.
TEST(SettingsTable, TheDefaultColumnsAreWhatTheCodeStores) {
  for (const SettingRow* row = SettingsBegin(); row != SettingsEnd(); ++row) {
    SCOPED_TRACE(Narrow(row->key));
    Settings lacking, none;
    row->take(lacking, row->fallback, u"");
    row->takeWithoutFile(none);
    if (row->kind == SettingKind::NUMBER) {
      EXPECT_EQ(row->inForce(lacking), row->withFile);
      EXPECT_EQ(row->inForce(none), row->withoutFile);
    } else {
      EXPECT_EQ(row->inForce(lacking), row->inForce(none));
      EXPECT_EQ(std::string(row->withFile), row->withoutFile);
    }
  }
  // The text rows: an empty root, and the deployment's key written as the columns write it.
  Settings settings;
  SetNoFileValues(settings);
  EXPECT_TRUE(settings.descriptionRoot.empty());
  EXPECT_EQ(settings.descriptionKey, DEFAULT_DESCRIPTION_KEY);
  for (const SettingRow* row = SettingsBegin(); row != SettingsEnd(); ++row) {
    if (row->kind != SettingKind::TEXT || std::string(row->withFile) == "empty") continue;
    std::u16string written;
    for (const char* c = row->withFile; *c; ++c) written += static_cast<char16_t>(*c);
    Settings taken;
    EXPECT_TRUE(row->take(taken, 0, written)) << Narrow(row->key);
    EXPECT_EQ(row->inForce(taken), row->inForce(settings)) << Narrow(row->key);
  }
}

struct ShownCase {
  const char* file;  // the [NET] section's lines
  const char* key;
  const char* value;
  bool fromFile;
  const char* fileText;
  const char* warning;  // empty: no warning of this key
  const char* note;     // a part of the meaning; empty: the meaning as the table has it
};

TEST(SettingsShown, SaysWhatIsInForceAndWhy) {
  const ShownCase cases[] = {
      {"", "sparse", "1", false, "", "", ""},
      {"sparse=3\n", "sparse", "3", true, "", "", ""},
      {"blockcache=1000\n", "blockcache", "256", true, "1000",
       "blockcache=1000 in the settings file: the module uses 256", ""},
      {"blockcache=100\n", "blockcache", "128", true, "100", "blockcache=100 in the settings file: the module uses 128",
       ""},
      {"smallsize=4\n", "smallsize", "8", true, "4", "smallsize=4 in the settings file: the module uses 8", ""},
      {"write_time=zero\n", "write_time", "0", true, "zero",
       "write_time=zero in the settings file is not a number; the module takes it as 0", ""},
      {"writeflags=-1\n", "writeflags", "-1", true, "", "", ""},
      {"cf=\n", "cf", "", false, "", "", ""},
      {"cf=/x/y\n", "cf", "/x/y", true, "", "", ""},
      {"logport=5000\n", "logport", "5000", true, "", "", ""},
      {"logport=70000\n", "logport", "61166", false, "", "", "the file's value is no port"},
      {"desckey=00112233445566778899\n", "desckey", "", false, "", "", "not 16 hexadecimal digits"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempFolder folder;
    folder.WriteFile(u"vorn.ini", std::string("[NET]\n") + c.file);
    const SettingsShown shown = ShowSettingsFile(folder.Child(u"vorn.ini"));
    ASSERT_EQ(shown.rows.size(), SETTINGS_TABLE_SIZE);
    const SettingShown* line = nullptr;
    for (const SettingShown& l : shown.rows)
      if (l.key == c.key) line = &l;
    ASSERT_NE(line, nullptr);
    if (std::string(c.key) != "desckey") {
      EXPECT_EQ(line->value, c.value);
    }
    EXPECT_EQ(line->fromFile, c.fromFile);
    EXPECT_EQ(line->fileText, c.fileText);
    std::vector<std::string> warnings;
    if (*c.warning) warnings.push_back(c.warning);
    EXPECT_EQ(shown.warnings, warnings);
    if (*c.note) {
      EXPECT_NE(line->meaning.find(c.note), std::string::npos) << line->meaning;
    }
  }
}

// Without a located file the tool shows what a file lacking every key gives, as before.
TEST(SettingsShown, NoFileShowsTheDefaultsOfAFileWithoutKeys) {
  const SettingsShown shown = ShowSettingsFile(u"");
  ASSERT_EQ(shown.rows.size(), SETTINGS_TABLE_SIZE);
  for (std::size_t i = 0; i < shown.rows.size(); ++i) {
    EXPECT_FALSE(shown.rows[i].fromFile) << shown.rows[i].key;
    if (SETTINGS_TABLE[i].kind == SettingKind::NUMBER) {
      EXPECT_EQ(shown.rows[i].value, SETTINGS_TABLE[i].withFile);
    }
  }
  EXPECT_TRUE(shown.warnings.empty());
}

}  // namespace
}  // namespace orvane
