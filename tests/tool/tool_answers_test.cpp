// The tool's answers say what is so: one id for one description file, no defaults that
// put pieces or descriptions somewhere unexpected, values shown as the module uses
// them, and one JSON object from every command that reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_fixture.h"

namespace {

using namespace tool_test;

// The id is read back three ways that must agree: what mkdesc returns, info's text, and info's
// JSON. A file whose name is itself an id fixes the expected value; for plain.desc only the
// agreement is checked.
TEST_F(ToolTest, OneIdForOneDescriptionFile) {
  for (const char* name : {"plain.desc", "{0A1B2C3D-0000-1111-2222-333344445555}"}) {
    SCOPED_TRACE(name);
    const std::string desc = Path(name);
    const std::string id = Mkdesc({"--length", "1M", "-o", desc});
    // 32 digits, 4 hyphens and 2 braces make 38 characters.
    ASSERT_EQ(id.size(), 38u) << id;
    if (name[0] == '{') {
      EXPECT_EQ(id, name);
    }
    Result info = Run({"info", "--desc", desc});
    // The label and its padding are part of the search because the second file's path contains the
    // id too; a bare id could match there.
    EXPECT_NE(info.out.find("id          " + id), std::string::npos) << Text(info);
    // Named by another spelling of its path, the same file is still the same content.
    fs::create_directories(root_ / "sub");
    // On POSIX systems sub/.. resolves only while sub exists, hence the folder made first.
    Result json = Run({"info", "--desc", (root_ / "sub" / ".." / fs::u8path(name)).u8string(), "--json"});
    EXPECT_EQ(Parsed(json).value("id", ""), id) << Text(json);
  }
}

TEST_F(ToolTest, MkdescAsksWhereThePiecesGoUnlessItStandsInAStore) {
  Result asked = Run({"mkdesc", "--length", "1M", "-o", Path("x.desc")});
  EXPECT_EQ(asked.code, 1) << Text(asked);
  EXPECT_EQ(asked.err.find("orvane: say where the pieces go: --h FOLDER"), 0u) << asked.err;
  EXPECT_FALSE(fs::exists(Path("x.desc")));
  // The same command now succeeds: these two folders beside the tool are the only difference
  // between the runs.
  fs::create_directories(root_ / "host" / "h");
  fs::create_directories(root_ / "host" / "p");
  Result made = Run({"mkdesc", "--length", "1M", "-o", Path("x.desc"), "--json"});
  ASSERT_EQ(made.code, 0) << Text(made);
  const nlohmann::json out = Parsed(made);
  EXPECT_EQ(out.value("h", ""), (root_ / "host" / "h").u8string()) << made.out;
  EXPECT_EQ(out.value("p", ""), (root_ / "host" / "p").u8string()) << made.out;
}

TEST_F(ToolTest, WhereShowsTheValuesInForceAndWarnsAboutWhatIsNotANumber) {
  WriteSettings("cf=" + Path("cf") + "\nblockcache=1000\nsmallsize=4\nwrite_time=zero\nread_time=0\nlogport=" +
                std::to_string(logPort_) + "\n");
  Result r = Run({"where"});
  ASSERT_EQ(r.code, 0) << Text(r);
  for (const char* text :
       {"  blockcache  256 (file: 1000)", "  smallsize   8 (file: 4)", "  write_time  0 (file: zero)",
        "warning: write_time=zero in the settings file is not a number; the module takes it as 0",
        "warning: blockcache=1000 in the settings file: the module uses 256"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  // A written 0 is a number, unlike "zero", so it must raise no warning. The table separates key
  // and value with spaces, so key=value can only match a warning.
  EXPECT_EQ(r.out.find("read_time=0"), std::string::npos) << "a plain value warned about:\n" << r.out;
  const nlohmann::json json = Parsed(Run({"where", "--json"}));
  EXPECT_EQ(json["settings"]["blockcache"].value("value", ""), "256");
  EXPECT_EQ(json["settings"]["blockcache"].value("fileText", ""), "1000");
  // The count also catches a surplus warning, which the text searches above would miss.
  EXPECT_EQ(json["warnings"].size(), 3u) << json.dump(2);
}

// Each command that reports prints one object with the fields scripts rely on.
TEST_F(ToolTest, EveryReportingCommandPrintsOneJsonObject) {
  const std::string local = Path("local.bin");
  WriteAll(local, Pattern(300000, 4));
  Result made = Run({"mkdesc", "--from", local, "--piece-size", "64K", "--install", "--h", Path("h"), "--json"});
  const nlohmann::json mkdesc = Parsed(made);
  const std::string id = mkdesc.value("id", "");
  ASSERT_EQ(id.size(), 38u) << made.out;
  // 300000 bytes in pieces of 65536 fill four (262144) and leave 37856 for a fifth.
  EXPECT_EQ(mkdesc.value("pieces", 0), 5);
  // The order of the rows matters: the first put stores and claims the bytes, the forced one finds
  // that claim to mark pending, and verify and get need the stored result.
  const struct {
    std::vector<std::string> arguments;
    const char* field;
    nlohmann::json value;
  } cases[] = {
      {{"put", id, local, "--json"}, "bytes", 300000},
      {{"put", id, local, "--json", "--force"}, "recordsMarkedPendingFirst", 1},
      {{"verify", id, "--json"}, "verdict", "complete"},
      {{"get", id, Path("back.bin"), "--json"}, "bytes", 300000},
      {{"info", id, "--json"}, "id", id},
      {{"where", id, "--json"}, "descriptionExists", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    Result r = Run(c.arguments);
    EXPECT_EQ(r.code, 0) << Text(r);
    const nlohmann::json out = Parsed(r);
    // Indexing by field name throws on an array or a string, so the type is settled first. In an
    // object a missing field reads as null and fails the comparison below.
    ASSERT_TRUE(out.is_object()) << r.out;
    EXPECT_EQ(out[c.field], c.value) << r.out;
  }
  // A folder for a file: the plain thing first.
  fs::create_directories(root_ / "folder");
  // The content is already claimed and --force is absent, yet the message must name the folder.
  Result folder = Run({"put", id, Path("folder")});
  EXPECT_EQ(folder.code, 1);
  EXPECT_EQ(FirstLine(folder.err), "orvane: " + Path("folder") + " is a folder; put stores one file: give a file");
}

}  // namespace
