// The tool keeps the description true to the files: put records what it stored, verify
// finds whatever is not there, get writes its file whole or not at all, and two tools
// never store into one content at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "content_lock.h"
#include "tool_fixture.h"

namespace {

using namespace tool_test;

constexpr std::size_t MIB = 1 << 20;

class StoreTest : public ToolTest {
 public:
  using ToolTest::root_;  // the harm tables reach the folders

 protected:
  void SetUp() override {
    ToolTest::SetUp();
    local_ = Path("local.bin");
    WriteAll(local_, Pattern(6 * MIB + 4321, 7));
  }
  // A 6 MiB content of seven 1 MiB pieces (the last one short), one record per MiB, the
  // only description of the store: those of earlier cases name the same piece files.
  std::string Describe(std::vector<std::string> more = {}) {
    fs::remove_all(root_ / "cf");
    std::vector<std::string> arguments = {"--from", local_, "--piece-size", "1M", "--install", "--force"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Mkdesc(arguments);
  }

 public:
  // Gives the path of piece i in the p folder, with the number padded to five digits: 2 becomes
  // p00002.bin. The file may be missing, and some tests ask for just that.
  std::string PieceFile(int i) const {
    char name[16];
    std::snprintf(name, sizeof name, "p%05d.bin", i);
    return Path(std::string("p/") + name);
  }

 protected:
  std::string local_;
};

// What put leaves behind, by what the description claimed before and how put was asked.
TEST_F(StoreTest, PutRecordsWhatItStoredAndRefusesToStoreOverClaims) {
  const std::string half = Path("half.bin");
  // Ends 100 bytes into the fourth piece, so the shorter file doesn't stop at a piece boundary.
  WriteAll(half, ReadAll(local_).substr(0, 3 * MIB + 100));
  // A row tells how the description starts, what put is given, and what put and the verify after
  // it have to answer. With --keep-description the bytes are stored but no record changes, so
  // verify still finds 0 bytes claimed. With --force the claims are first set back to pending, and
  // then the bytes are stored. With --all-pending the claims don't stop a put, even without
  // --force.
  struct Case {
    const char* what;
    std::vector<std::string> describe;
    std::vector<std::string> put;  // after "put ID"
    int putCode;
    const char* putSays;
    int verifyCode;
    const char* verifySays;
  } cases[] = {
      {"fresh", {}, {local_}, 0, "recorded: 6.0 MiB marked present", 0, "complete: 6.0 MiB in 7 pieces"},
      {"keep the description",
       {},
       {local_, "--keep-description"},
       0,
       "--keep-description",
       3,
       "incomplete: 0 bytes of 6.0 MiB claimed present"},
      {"a shorter file",
       {},
       {half},
       0,
       "recorded: 3.0 MiB marked present",
       3,
       "incomplete: 3.0 MiB of 6.0 MiB claimed present"},
      {"all claimed present",
       {"--all-present"},
       {local_},
       1,
       "the description claims 6295777 of the bytes put would write present (records #0 to #6)",
       4,
       "7 missing"},
      {"all claimed present, forced",
       {"--all-present"},
       {local_, "--force"},
       0,
       "marked records #0 to #6 pending",
       0,
       "complete"},
      {"allPending",
       {"--all-present", "--all-pending"},
       {half},
       0,
       "recorded",
       3,
       "incomplete: 3.0 MiB of 6.0 MiB claimed present"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of the row before would make verify find files that this row's put never stored.
    fs::remove_all(root_ / "p");
    const std::string id = Describe(c.describe);
    std::vector<std::string> put = {"put", id};
    put.insert(put.end(), c.put.begin(), c.put.end());
    Result stored = Run(put);
    EXPECT_EQ(stored.code, c.putCode) << Text(stored);
    EXPECT_NE(stored.err.find(c.putSays), std::string::npos) << Text(stored);
    // A put that refuses has to do so before it writes, so even the first piece must be absent.
    if (c.putCode != 0) {
      EXPECT_FALSE(fs::exists(PieceFile(0))) << "a refused put stored something";
      EXPECT_EQ(stored.err.find('\n'), stored.err.size() - 1) << "one line: " << stored.err;
    }
    // verify runs after a refused put as well: there the description claims everything, no file
    // exists, and the verdict is damaged.
    Result verify = Run({"verify", id});
    EXPECT_EQ(verify.code, c.verifyCode) << Text(verify);
    EXPECT_NE(verify.out.find(c.verifySays), std::string::npos) << Text(verify);
    if (c.verifyCode == 0) {
      Result get = Run({"get", id, Path("back.bin")});
      ASSERT_EQ(get.code, 0) << Text(get);
      EXPECT_TRUE(ReadAll(Path("back.bin")) == ReadAll(local_)) << "the content read back differs";
    }
  }
}

// The text of an enciphered description handed in as a file survives put's rewrite, and
// a later tool run reads the new records.
TEST_F(StoreTest, PutRewritesAnEncipheredDescriptionFileKeepingItsText) {
  const std::string desc = Path("secret.desc");
  Mkdesc({"--from", local_, "--piece-size", "1M", "--encipher", "-o", desc});
  const std::string before = ReadAll(desc);
  Result put = Run({"put", "--desc", desc, local_});
  ASSERT_EQ(put.code, 0) << Text(put);
  const std::string after = ReadAll(desc);
  // put changes records in place and adds none, so the file keeps its length.
  ASSERT_EQ(after.size(), before.size());
  // The part in front of the text is 32 bytes plus 32 for each of the seven records, 256 in all.
  // From there on the bytes have to be the same as before, while the part in front has to differ,
  // because the records now claim what was stored.
  const std::size_t image = 32 + 32 * 7;
  EXPECT_TRUE(after.substr(image) == before.substr(image)) << "the text changed";
  EXPECT_FALSE(after.substr(0, image) == before.substr(0, image)) << "no record changed";
  Result info = Run({"info", "--desc", desc});
  EXPECT_NE(info.out.find("present     6.0 MiB claimed present"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("enciphered (RC4)"), std::string::npos) << info.out;
  EXPECT_EQ(Run({"verify", "--desc", desc, "--against", local_}).code, 0);
  // A name with .orvane-new left in the folder would mean that the rewrite did not clean up after
  // itself.
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().u8string().find(".orvane-new"), std::string::npos) << entry.path();
}

// verify's verdict for each way the files can differ from what the description claims.
TEST_F(StoreTest, VerifyTellsCompleteIncompleteAndDamagedApart) {
  const std::string other = Path("other.bin");
  std::string changed = ReadAll(local_);
  // Byte 5242887 is the eighth byte of piece 5, which is why the expected message names
  // p00005.bin. XOR with a mask other than zero changes the byte whatever its value was.
  changed[5 * MIB + 7] ^= 0x55;
  WriteAll(other, changed);
  // harm is a plain function pointer, so its lambdas capture nothing and work through the test
  // handed to them. Changing one byte in the file compared against needs no harm to the pieces:
  // every file has its right length, and only --against can tell the difference.
  struct Case {
    const char* what;
    void (*harm)(StoreTest&);
    std::vector<std::string> extra;
    int code;
    std::vector<const char*> says;
  } cases[] = {
      {"as stored", [](StoreTest&) {}, {}, 0, {"0 in h, 7 in p, 0 missing, 0 short", "complete"}},
      {"as stored, against the file", [](StoreTest&) {}, {"--against", ""}, 0, {"every byte as in"}},
      {"one byte changed, against the file",
       [](StoreTest&) {},
       {"--against", "other"},
       4,
       {"p00005.bin", "1 bytes differ from the local file, the first at 5242887", "FAILED: damaged"}},
      {"a piece removed",
       [](StoreTest& t) { fs::remove(t.PieceFile(2)); },
       {},
       4,
       {"-    p00002.bin", "missing (claimed present: damaged)",
        "record #2 claims 1048576 bytes from 2097152 present; no file holds 1048576", "FAILED: damaged"}},
      {"a piece cut short",
       [](StoreTest& t) { fs::resize_file(fs::u8path(t.PieceFile(4)), 1000000); },
       {},
       4,
       {"short: 1000000 of 1048576 bytes (claimed present: damaged)", "0 missing, 1 short"}},
      {"a piece moved to h",
       [](StoreTest& t) {
         // put stores into p, so h has to be made before a piece can move there. A piece counts as
         // held in either folder, so the content stays complete.
         fs::create_directories(t.root_ / "h");
         fs::rename(fs::u8path(t.PieceFile(1)), t.root_ / "h" / "p00001.bin");
       },
       {},
       0,
       {"h    p00001.bin", "1 in h, 6 in p", "complete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are cleared because one row leaves a piece in h, which would count for the next
    // row.
    fs::remove_all(root_ / "p");
    fs::remove_all(root_ / "h");
    const std::string id = Describe();
    ASSERT_EQ(Run({"put", id, local_}).code, 0);
    c.harm(*this);
    std::vector<std::string> verify = {"verify", id};
    // The table can't hold paths that are known only at run time, so an entry such as other is
    // turned into the real path here.
    for (const std::string& e : c.extra) verify.push_back(e == "" ? local_ : e == "other" ? other : e);
    Result r = Run(verify);
    EXPECT_EQ(r.code, c.code) << Text(r);
    for (const char* text : c.says) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << Text(r);
    verify.push_back("--json");
    Result json = Run(verify);
    EXPECT_EQ(json.code, c.code) << Text(json);
    // The rows expect only 0 or 4, so any code but 0 means damaged in this loop.
    const char* verdict = c.code == 0 ? "\"verdict\": \"complete\"" : "\"verdict\": \"damaged\"";
    EXPECT_NE(json.out.find(verdict), std::string::npos) << json.out;
    // The object has to start at the first character, with no progress or heading in front of it.
    EXPECT_EQ(json.out.find('{'), 0u) << json.out;
  }
  // Files that are not there, and nothing claims them: pending, not damaged.
  fs::remove_all(root_ / "p");
  fs::remove_all(root_ / "h");
  const std::string id = Describe();
  // This description was never put, so all seven pieces are missing but no record claims them.
  // That makes exit code 3, where the same missing files under a claim would give 4.
  Result r = Run({"verify", id, "--json"});
  EXPECT_EQ(r.code, 3) << Text(r);
  EXPECT_NE(r.out.find("\"missing\": 7"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"pendingPieces\": 7"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"verdict\": \"incomplete\""), std::string::npos) << r.out;
}

// A get that cannot read every byte leaves the target as it was and no file beside it.
TEST_F(StoreTest, GetWritesItsFileWholeOrNotAtAll) {
  const std::string id = Describe();
  ASSERT_EQ(Run({"put", id, local_}).code, 0);
  // The target has a folder to itself, so any other file found there later was left by get.
  fs::create_directories(root_ / "out");
  const std::string target = Path("out/copy.bin");
  struct Case {
    const char* what;
    void (*harm)(StoreTest&);
    const char* says;
  } cases[] = {
      {"a piece missing", [](StoreTest& t) { fs::remove(t.PieceFile(3)); },
       "orvane: piece file p00003.bin missing in h and p; nothing written"},
      {"a piece cut short", [](StoreTest& t) { fs::resize_file(fs::u8path(t.PieceFile(5)), 4096); },
       "orvane: piece file p00005.bin short: 4096 of 1048576 bytes in p; nothing written"},
      {"several",
       [](StoreTest& t) {
         // Two pieces are removed and one is emptied. The message counts them by kind but lists
         // them in piece order: 0, 1, then 6.
         fs::remove(t.PieceFile(0));
         fs::remove(t.PieceFile(6));
         fs::resize_file(fs::u8path(t.PieceFile(1)), 0);
       },
       "orvane: 3 piece files do not match the layout (2 missing, 1 short): p00000.bin missing in h and p; "
       "p00001.bin short: 0 of 1048576 bytes in p; p00006.bin missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "p");
    // From the first put on, the records claim the bytes present, and a plain put would refuse.
    // --force makes it store all pieces again after the row before removed or cut some.
    ASSERT_EQ(Run({"put", id, local_, "--force"}).code, 0);
    // The old text lets the check below tell an untouched target from one that was emptied or
    // partly written.
    WriteAll(target, "what was here before");
    c.harm(*this);
    Result get = Run({"get", id, target});
    EXPECT_EQ(get.code, 1) << Text(get);
    EXPECT_NE(get.err.find(c.says), std::string::npos) << Text(get);
    EXPECT_EQ(ReadAll(target), "what was here before");
    std::size_t files = 0;
    // Adds 1 for each entry that is not the target itself, so the sum has to stay 0.
    for (const auto& entry : fs::directory_iterator(root_ / "out")) files += entry.path() != fs::u8path(target);
    EXPECT_EQ(files, 0u) << "a file was left beside the target";
  }
  fs::remove_all(root_ / "p");
  ASSERT_EQ(Run({"put", id, local_, "--force"}).code, 0);
  Result get = Run({"get", id, target, "--json"});
  ASSERT_EQ(get.code, 0) << Text(get);
  EXPECT_TRUE(ReadAll(target) == ReadAll(local_));
  EXPECT_NE(get.out.find("\"bytes\": 6295777"), std::string::npos) << get.out;
  Result folder = Run({"get", id, Path("out")});
  EXPECT_EQ(folder.code, 1);
  EXPECT_EQ(folder.err.find("orvane: " + Path("out") + " is a folder"), 0u) << folder.err;
}

// While one tool holds a content's lock, a put waits for it or, with --no-wait, fails;
// readers share it with each other.
TEST_F(StoreTest, OnePutAtATimePerContent) {
  const std::string id = Describe();
  Result where = Run({"where", id, "--json"});
  // The lock goes with the description's path, so the test takes that path from the tool's own
  // answer instead of building it.
  const std::string key = "\"description\": \"";
  const std::size_t at = where.out.find(key);
  ASSERT_NE(at, std::string::npos) << where.out;
  std::string description = where.out.substr(at + key.size());
  description = description.substr(0, description.find('"'));
  // Undoes the JSON escapes by dropping one backslash of each pair, so C:\\t becomes C:\t. Paths
  // with forward slashes pass unchanged.
  for (std::size_t i; (i = description.find("\\\\")) != std::string::npos;) description.erase(i, 1);

  orvane_tool::ContentLock held;
  bool busy = false;
  std::string problem;
  // The test itself holds the lock as a reader would, which lets other readers in but keeps a put
  // out.
  ASSERT_TRUE(held.Acquire(orvane_tool::ContentLock::LockFileOf(description), orvane_tool::ContentLock::SHARED, false,
                           nullptr, &busy, &problem))
      << problem;
  // Exit code 3 means that verify got past the lock and judged the content, which is incomplete
  // because nothing is stored yet.
  Result reader = Run({"verify", id, "--no-wait"});
  EXPECT_EQ(reader.code, 3) << "readers share the lock: " << Text(reader);
  Result refused = Run({"put", id, local_, "--no-wait"});
  EXPECT_EQ(refused.code, 1) << Text(refused);
  EXPECT_NE(refused.err.find("another orvane is using this content"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(PieceFile(0)));

  const fs::path out = root_ / "waiting-out.txt", err = root_ / "waiting-err.txt";
  // This put has to run in the background: it waits for a lock that this same thread holds, so a
  // plain Run would never return.
  host::StartedProgram waiting = host::StartProgram(Tool(), {"put", id, local_}, {out.u8string(), err.u8string()});
  std::string said;
  // Waits up to 400 times 25 ms, ten seconds, for the tool to say that it is waiting. Only then
  // does a missing first piece show that the put was held back and not just slow to start.
  for (int i = 0; i < 400 && (said = ReadAll(err)).find("waiting") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_NE(said.find("orvane: waiting: another orvane is using this content"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(PieceFile(0))) << "the put did not wait";
  // The lock has to be given up before waiting for the program, or each would wait for the other.
  held.Release();
  EXPECT_EQ(host::WaitProgram(waiting), 0) << ReadAll(err);
  EXPECT_EQ(Run({"verify", id, "--against", local_}).code, 0);
}

}  // namespace
