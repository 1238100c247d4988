// The tool hands back only what a description claims and refuses descriptions whose
// header, records and pieces describe different bytes: get copies claimed bytes only,
// info, verify, get and put refuse lengths that disagree, put leaves a read-only
// description alone and marks a whole content available, and a command line that
// cannot name what it asks for exits 2.
#include <gtest/gtest.h>

#include <cstring>

#include "tool_fixture.h"

namespace {

using namespace tool_test;

constexpr std::size_t MIB = 1 << 20;

class ClaimsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    local_ = Path("local.bin");
    WriteAll(local_, Pattern(4 * MIB, 11));
    fs::create_directories(root_ / "out");
    target_ = Path("out/copy.bin");
  }
  // A 4 MiB content of four 1 MiB pieces, one record each.
  std::string Describe() { return Mkdesc({"--from", local_, "--piece-size", "1M", "--install", "--force"}); }
  fs::path DescriptionOf(const std::string& id) const { return root_ / "cf" / "Kelmar" / "cf" / id; }

  // Changes the description's bytes in place.
  template <class Change>
  void Edit(const std::string& id, Change change) {
    std::string bytes = ReadAll(DescriptionOf(id));
    change(bytes);
    WriteAll(DescriptionOf(id), bytes);
  }
  static void Put64(std::string& bytes, std::size_t at, std::uint64_t value) { std::memcpy(&bytes[at], &value, 8); }
  static std::uint64_t Get64(const std::string& bytes, std::size_t at) {
    std::uint64_t value = 0;
    std::memcpy(&value, &bytes[at], 8);
    return value;
  }
  static constexpr std::size_t Record(std::size_t i) { return 32 + 32 * i; }

  // Nothing was written at the target, and nothing left beside it.
  void ExpectNoCopy() {
    EXPECT_FALSE(fs::exists(fs::u8path(target_)));
    EXPECT_TRUE(fs::is_empty(root_ / "out")) << "a file was left beside the target";
  }

  std::string local_, target_;
};

// Piece files stand at their full size before their bytes are written, so get goes by
// the claims alone: whatever is not claimed present is refused unless asked for.
TEST_F(ClaimsTest, GetCopiesOnlyWhatIsClaimedPresentUnlessAskedFor) {
  const std::string part = Path("part.bin");
  WriteAll(part, ReadAll(local_).substr(0, 3 * MIB));
  struct Case {
    const char* what;
    std::vector<std::string> put;  // after "put ID"
    const char* says;
  } cases[] = {
      // Every piece file exists at full size, nothing is claimed: as after a put killed
      // before it recorded anything.
      {"nothing recorded",
       {local_, "--keep-description"},
       "incomplete: 0 bytes of 4.0 MiB claimed present, 4.0 MiB pending in 4 pieces"},
      {"the last piece never stored",
       {part},
       "incomplete: 3.0 MiB of 4.0 MiB claimed present, 1.0 MiB pending in 1 piece"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "p");
    const std::string id = Describe();
    std::vector<std::string> put = {"put", id};
    put.insert(put.end(), c.put.begin(), c.put.end());
    ASSERT_EQ(Run(put).code, 0) << Text(Run(put));
    // A 4 MiB piece file set is there either way: only the claims tell.
    if (std::string(c.what) == "the last piece never stored") WriteAll(Path("p/p00003.bin"), std::string(MIB, '\0'));

    Result refused = Run({"get", id, target_});
    EXPECT_EQ(refused.code, 1) << Text(refused);
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << Text(refused);
    EXPECT_NE(refused.err.find("nothing written (--allow-pending"), std::string::npos) << Text(refused);
    ExpectNoCopy();

    Result allowed = Run({"get", id, target_, "--allow-pending", "--json"});
    ASSERT_EQ(allowed.code, 0) << Text(allowed);
    EXPECT_NE(allowed.out.find("\"pendingBytes\": "), std::string::npos) << allowed.out;
    EXPECT_EQ(ReadAll(target_).size(), 4 * MIB);
    fs::remove(fs::u8path(target_));
    Result noted = Run({"get", id, target_, "--allow-pending"});
    ASSERT_EQ(noted.code, 0) << Text(noted);
    EXPECT_NE(noted.err.find("orvane: note: --allow-pending: " + std::string(c.says)), std::string::npos)
        << Text(noted);
    fs::remove(fs::u8path(target_));
  }
}

// A description the module opens, but whose header length, records and pieces do not
// describe the same bytes: every command names the fault and none reads or stores.
TEST_F(ClaimsTest, DescriptionsWhoseLengthsDisagreeAreRefusedByEveryCommand) {
  struct Case {
    const char* what;
    void (*change)(std::string&);
    const char* fault;
  } cases[] = {
      {"header length cut below the pieces", [](std::string& b) { Put64(b, 0, 3 * MIB); },
       "lengths disagree: the header says 3145728 bytes, the pieces add up to 4194304"},
      {"header length past the pieces", [](std::string& b) { Put64(b, 0, 5 * MIB); },
       "lengths disagree: the header says 5242880 bytes, the pieces add up to 4194304"},
      {"records 0 and 1 swapped",
       [](std::string& b) {
         const std::string first = b.substr(Record(0), 32);
         b.replace(Record(0), 32, b.substr(Record(1), 32));
         b.replace(Record(1), 32, first);
       },
       "records out of order: index record 1 starts at 0, before the end of record 0 at 2097152"},
      {"a record far past the length", [](std::string& b) { Put64(b, Record(3), std::uint64_t(1) << 50); },
       "record past the length: index record 3 covers bytes 1125899906842624"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "p");
    const std::string id = Describe();
    ASSERT_EQ(Run({"put", id, local_}).code, 0);
    Edit(id, c.change);
    const std::string before = ReadAll(DescriptionOf(id));

    Result info = Run({"info", id});
    EXPECT_EQ(info.code, 1) << Text(info);
    EXPECT_NE(info.out.find(std::string("verdict     NOT USABLE: ") + c.fault), std::string::npos) << Text(info);
    Result json = Run({"info", id, "--json"});
    EXPECT_NE(json.out.find("\"usable\": false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"moduleOpens\": true"), std::string::npos) << json.out;

    Result verify = Run({"verify", id});
    EXPECT_EQ(verify.code, 4) << Text(verify);
    EXPECT_NE(verify.out.find(std::string("FAILED: damaged description: ")), std::string::npos) << Text(verify);
    EXPECT_NE(verify.out.find(c.fault), std::string::npos) << Text(verify);

    Result get = Run({"get", id, target_});
    EXPECT_EQ(get.code, 1) << Text(get);
    EXPECT_NE(get.err.find(c.fault), std::string::npos) << Text(get);
    ExpectNoCopy();

    Result put = Run({"put", id, local_, "--force"});
    EXPECT_EQ(put.code, 1) << Text(put);
    EXPECT_NE(put.err.find(c.fault), std::string::npos) << Text(put);
    EXPECT_EQ(ReadAll(DescriptionOf(id)), before) << "put changed a description it refused";
  }
}

// put records what it stored by rewriting the description; a read-only one is refused
// before anything is stored, and a rewrite keeps the rights the file had.
TEST_F(ClaimsTest, PutLeavesAReadOnlyDescriptionAloneAndKeepsTheRightsOfOthers) {
  const std::string id = Describe();
  const fs::path description = DescriptionOf(id);
  const std::string before = ReadAll(description);
  fs::permissions(description, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  Result refused = Run({"put", id, local_});
  EXPECT_EQ(refused.code, 1) << Text(refused);
  EXPECT_NE(refused.err.find(" is read-only: put records what it stores"), std::string::npos) << Text(refused);
  EXPECT_EQ(ReadAll(description), before);
  EXPECT_EQ(fs::status(description).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_FALSE(fs::exists(root_ / "p" / "p00000.bin")) << "put stored before it refused";

  // --keep-description records nothing, so it may store.
  Result kept = Run({"put", id, local_, "--keep-description"});
  EXPECT_EQ(kept.code, 0) << Text(kept);
  EXPECT_EQ(ReadAll(description), before);

#ifndef _WIN32
  // Windows keeps only the read-only bit; elsewhere the whole mode stays as it was.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(description, mode);
  ASSERT_EQ(Run({"put", id, local_, "--force"}).code, 0);
  EXPECT_NE(ReadAll(description), before);
  EXPECT_EQ(fs::status(description).permissions() & fs::perms::all, mode);
#endif
}

// The header's available length says whole once put has stored and claimed every byte.
TEST_F(ClaimsTest, PutMarksAWholeContentAvailable) {
  const std::string part = Path("part.bin");
  WriteAll(part, ReadAll(local_).substr(0, 3 * MIB));
  const std::string id = Describe();
  ASSERT_EQ(Run({"put", id, part}).code, 0);
  EXPECT_EQ(Get64(ReadAll(DescriptionOf(id)), 8), 0u) << "a partly stored content is not whole";
  ASSERT_EQ(Run({"put", id, local_, "--force"}).code, 0);
  EXPECT_EQ(Get64(ReadAll(DescriptionOf(id)), 8), 4 * MIB);
  Result info = Run({"info", id});
  EXPECT_NE(info.out.find("available 4194304"), std::string::npos) << info.out;
}

// A command line that cannot name what it asks for exits 2, as a parse error does.
TEST_F(ClaimsTest, CommandLinesThatNameNothingExitTwo) {
  const std::string id = Describe();
  const std::vector<std::vector<std::string>> lines = {
      {"get", id},
      {"put", id},
      {"get", id, target_, "--block", "lots"},
      {"info", "{not-an-id}"},
      {"verify"},
      {"verify", id, "--key", "12"},
      {"mkdesc", "--length", "ten", "-o", Path("x.desc")},
      {"mkdesc", "--length", "1M", "--piece-size", "0", "-o", Path("x.desc")},
      {"mkdesc", "--length", "1M", "--id", "{nope}", "-o", Path("x.desc")},
      {"mkdesc", "--length", "1M", "--h", Path("h")},
      {"where", "{nope}"},
  };
  for (const auto& line : lines) {
    Result r = Run(line);
    EXPECT_EQ(r.code, 2) << line[0] << " " << (line.size() > 1 ? line[1] : "") << "\n" << Text(r);
    EXPECT_EQ(r.err.rfind("orvane: ", 0), 0u) << r.err;
  }
}

// The module's error log names a piece by its path below the h or p folder; with the
// default folders that path starts with the content's own folder, so a line says whose
// piece failed.
TEST_F(ClaimsTest, ErrorLogLinesNameThePieceWithItsContentsFolder) {
  fs::create_directories(root_ / "host" / "h");
  fs::create_directories(root_ / "host" / "p");
  fs::create_directories(root_ / "host" / "appdata" / "temp");
  Result made = Run({"mkdesc", "--from", local_, "--piece-size", "1M", "--install"});
  ASSERT_EQ(made.code, 0) << Text(made);
  const std::string id = FirstLine(made.out);
  const std::string folder = id.substr(1, id.size() - 2);
  // A folder where the first piece file belongs: its open for writing fails.
  fs::create_directories(root_ / "host" / "p" / folder / "p00000.bin");
  Result put = Run({"put", id, local_});
  EXPECT_EQ(put.code, 1) << Text(put);
#ifdef _WIN32
  const std::string line = folder + "\\p00000.bin -- open err(";
#else
  const std::string line = folder + "/p00000.bin -- open err(";  // the log writes the system's form
#endif
  const std::string log = ReadAll(root_ / "host" / "appdata" / "temp" / "errlog.log");
  EXPECT_NE(log.find("\t" + line), std::string::npos) << log;
}

// A garbage header is named by the fault the module's loader names first.
TEST_F(ClaimsTest, AGarbageDescriptionIsNamedAsTheModuleNamesIt) {
  std::string garbage = Pattern(4096, 3);
  const std::uint32_t textLength = 0x7FFFFFF0u;
  std::memcpy(&garbage[24], &textLength, 4);
  WriteAll(Path("garbage.desc"), garbage);
  Result info = Run({"info", "--desc", Path("garbage.desc")});
  EXPECT_EQ(info.code, 1);
  EXPECT_NE(info.err.find("the description's text length is over 1 GiB"), std::string::npos) << Text(info);
  EXPECT_EQ(info.err.find("short file"), std::string::npos) << Text(info);
}

}  // namespace
