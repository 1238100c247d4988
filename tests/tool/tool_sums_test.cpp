// The checksums of stored pieces: the manifest's own bytes, and what put, get and verify
// make of a piece whose bytes are not those its checksum was taken of.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hashing_thread.h"
#include "piece_hashing.h"
#include "piece_sums.h"
#include "tool_fixture.h"

namespace {

using namespace tool_test;
using namespace orvane_tool;

constexpr std::size_t MIB = 1 << 20;

PieceSums SampleSums() {
  PieceSums sums;
  sums.contentLength = 3 * MIB + 10;
  PieceSum stored{0, MIB, {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}, {MIB, 1700000000123456789, 1700000001}, 1};
  PieceSum none{MIB, MIB, {}, {}, 0};
  PieceSum expected{2 * MIB, MIB + 10, {7, 8}, {MIB + 10, 0, 0}, PieceSum::VALID | PieceSum::EXPECTED};
  sums.entries = {stored, none, expected};
  return sums;
}

TEST(PieceSumsFormat, DecodesWhatItEncodes) {
  const PieceSums sums = SampleSums();
  const std::string bytes = EncodeSums(sums);
  EXPECT_EQ(bytes.size(), 24u + 3 * 64 + 8);
  EXPECT_EQ(bytes.substr(0, 4), "OVSM");
  PieceSums back;
  std::string problem;
  ASSERT_TRUE(DecodeSums(bytes, &back, &problem)) << problem;
  EXPECT_EQ(back.contentLength, sums.contentLength);
  ASSERT_EQ(back.entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const PieceSum &a = sums.entries[i], &b = back.entries[i];
    EXPECT_EQ(b.start, a.start) << i;
    EXPECT_EQ(b.size, a.size) << i;
    EXPECT_EQ(b.sum, a.sum) << i;
    EXPECT_EQ(b.stamp.size, a.stamp.size) << i;
    EXPECT_EQ(b.stamp.writeTime, a.stamp.writeTime) << i;
    EXPECT_EQ(b.stamp.changeTime, a.stamp.changeTime) << i;
    EXPECT_EQ(b.flags, a.flags) << i;
  }
  EXPECT_EQ(ChecksumText(sums.entries[0].sum), "fedcba98765432100123456789abcdef");
}

// Whatever byte changes and wherever the file is cut, the manifest is refused.
TEST(PieceSumsFormat, RefusesEveryChangedByteAndEveryCut) {
  const std::string bytes = EncodeSums(SampleSums());
  PieceSums back;
  std::string problem;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] ^ 0x10);
    EXPECT_FALSE(DecodeSums(changed, &back, &problem)) << "byte " << i;
  }
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(DecodeSums(bytes.substr(0, n), &back, &problem)) << "cut at " << n;
  EXPECT_FALSE(DecodeSums(bytes + '\0', &back, &problem));

  const struct {
    std::size_t at;
    char value;
    const char* says;
  } cases[] = {
      {0, 'X', "not a checksum file"},
      {4, 2, "version 2, this tool reads version 1"},
      {40, 1, "its own check fails"},
      {bytes.size() - 1, 0, "its own check fails"},
  };
  for (const auto& c : cases) {
    std::string changed = bytes;
    changed[c.at] = c.value;
    EXPECT_FALSE(DecodeSums(changed, &back, &problem));
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.at << ": " << problem;
  }
  EXPECT_FALSE(DecodeSums(bytes.substr(0, 100), &back, &problem));
  EXPECT_NE(problem.find("cut short"), std::string::npos) << problem;
}

// Entries that could not belong to one content are refused even under a sound check.
TEST(PieceSumsFormat, RefusesEntriesThatAreNotPiecesOfTheContent) {
  PieceSums overlapping = SampleSums(), past = SampleSums(), flags = SampleSums();
  overlapping.entries[1].start = MIB - 1;
  past.entries[2].size = MIB + 11;
  flags.entries[0].flags = 4;
  for (const PieceSums& sums : {overlapping, past, flags}) {
    PieceSums back;
    std::string problem;
    EXPECT_FALSE(DecodeSums(EncodeSums(sums), &back, &problem));
    EXPECT_NE(problem.find("is not a piece of the content"), std::string::npos) << problem;
  }
}

// However the bytes are cut into calls, each whole piece gets the checksum of its bytes
// alone, and a piece the stream ends inside gets none.
TEST(PieceStream, GivesEachWholePieceItsChecksumWhateverTheCalls) {
  const std::string bytes = Pattern(300000, 3);
  const std::vector<PieceStream::Span> pieces = {{0, 65536}, {65536, 1}, {65537, 100000}, {200000, 150000}};
  auto whole = [&](const PieceStream::Span& s) {
    PieceHasher hasher;
    hasher.Update(bytes.data() + s.start, static_cast<std::size_t>(s.size));
    return hasher.Digest();
  };
  for (std::size_t call : {std::size_t(1), std::size_t(4095), std::size_t(65536), std::size_t(1 << 20)}) {
    SCOPED_TRACE(call);
    PieceStream stream(pieces);
    std::vector<std::pair<std::size_t, Checksum128>> finished;
    for (std::size_t at = 0; at < bytes.size(); at += call) {
      const std::size_t n = std::min(call, bytes.size() - at);
      stream.Feed(at, reinterpret_cast<const unsigned char*>(bytes.data()) + at, n);
      for (const auto& f : stream.TakeFinished()) finished.push_back(f);
    }
    ASSERT_EQ(finished.size(), 3u) << "the last piece is not whole";
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(finished[i].first, i);
      EXPECT_EQ(finished[i].second, whole(pieces[i])) << i;
    }
  }
  EXPECT_NE(whole(pieces[0]), whole(pieces[2]));

  // On a thread of its own, from two buffers in turn as put feeds it.
  HashingThread thread(pieces);
  std::vector<unsigned char> buffers(2 * 65536);
  for (std::size_t at = 0, round = 0; at < bytes.size(); at += 65536, ++round) {
    unsigned char* block = buffers.data() + (round % 2) * 65536;
    const std::size_t n = std::min<std::size_t>(65536, bytes.size() - at);
    std::memcpy(block, bytes.data() + at, n);
    thread.Feed(at, block, n);
  }
  const auto finished = thread.TakeFinished();
  ASSERT_EQ(finished.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(finished[i].second, whole(pieces[i])) << i;
}

class SumsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    local_ = Path("local.bin");
    WriteAll(local_, Pattern(6 * MIB + 4321, 7));
    desc_ = Path("c.desc");
  }
  // A 6 MiB content of seven 1 MiB pieces (the last one short), described in a file.
  void Describe(std::vector<std::string> more = {"--from", ""}) {
    std::vector<std::string> arguments = {"--piece-size", "1M", "-o", desc_, "--force"};
    for (const std::string& m : more) arguments.push_back(m.empty() ? local_ : m);
    if (std::find(more.begin(), more.end(), "--from") == more.end()) {
      arguments.push_back("--length");
      arguments.push_back(std::to_string(6 * MIB + 4321));
    }
    Mkdesc(arguments);
  }

 public:  // the harm tables reach the files
  Result On(std::vector<std::string> words) {
    words.insert(words.begin() + 1, {"--desc", desc_});
    return Run(words);
  }
  std::string PieceFile(int i) const {
    char name[16];
    std::snprintf(name, sizeof name, "p%05d.bin", i);
    return Path(std::string("p/") + name);
  }
  std::string Sums() const { return desc_ + ".sums"; }

 protected:
  // Changes one byte of a file without changing its size.
  static void Flip(const std::string& file, std::size_t at) {
    std::string bytes = ReadAll(fs::u8path(file));
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    WriteAll(fs::u8path(file), bytes);
  }
  // True when get failed and left neither the target nor a file beside it.
  ::testing::AssertionResult GetFailsLeavingNothing(const std::string& says) {
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    Result get = On({"get", Path("out/copy.bin")});
    if (get.code == 0) return ::testing::AssertionFailure() << "get succeeded: " << Text(get);
    if (get.err.find(says) == std::string::npos) return ::testing::AssertionFailure() << Text(get);
    if (!fs::is_empty(root_ / "out")) return ::testing::AssertionFailure() << "get left a file";
    return ::testing::AssertionSuccess();
  }

  std::string local_, desc_;
};

// One byte changed in the middle of a stored piece: verify names that piece and fails,
// get copies nothing.
TEST_F(SumsTest, AByteChangedInAStoredPieceFailsVerifyAndGet) {
  Describe();
  ASSERT_EQ(On({"put", local_}).code, 0);
  Result clean = On({"verify"});
  ASSERT_EQ(clean.code, 0) << Text(clean);
  EXPECT_NE(clean.out.find("checksums: 7 pieces checked against " + Sums() + ", 0 differ, 0 stale"), std::string::npos)
      << clean.out;
  Flip(PieceFile(3), MIB / 2);
  Result r = On({"verify"});
  EXPECT_EQ(r.code, 4) << Text(r);
  const std::string failed = r.out.substr(std::min(r.out.find("FAILED"), r.out.size()));
  EXPECT_NE(failed.find("p00003.bin"), std::string::npos) << r.out;
  EXPECT_EQ(failed.find("p00002.bin"), std::string::npos) << "only the changed piece is named:\n" << r.out;
  Result json = On({"verify", "--json"});
  EXPECT_EQ(json.code, 4);
  EXPECT_NE(json.out.find("\"piece\": \"p00003.bin\""), std::string::npos) << json.out;
  EXPECT_TRUE(GetFailsLeavingNothing("piece p00003.bin (bytes 3145728 to 4194304) is unlike its checksum"));
}

// A mismatch on a file untouched since its checksum is damage; on a file rewritten since
// it is a stale checksum, which verify --update takes anew.
TEST_F(SumsTest, VerifyTellsDamageFromAPieceRewrittenSince) {
  struct Case {
    const char* what;
    void (*harm)(SumsTest&);
    const char* checksum;
    const char* verdict;
    const char* says;
  } cases[] = {
      {"bytes rotted under an untouched file",
       [](SumsTest& t) {
         // The file as it was, its recorded checksum not: what a disk that lost bytes leaves.
         PieceSums sums;
         std::string problem;
         ASSERT_TRUE(DecodeSums(ReadAll(fs::u8path(t.Sums())), &sums, &problem)) << problem;
         sums.entries[5].sum.low ^= 1;
         WriteAll(fs::u8path(t.Sums()), EncodeSums(sums));
       },
       "differs", "damaged", "FAILED: damaged: 1 piece unlike its checksum: p00005.bin"},
      {"rewritten by a host",
       [](SumsTest& t) {
         WriteAll(fs::u8path(t.PieceFile(5)), Pattern(MIB, 99));
         const fs::path file = fs::u8path(t.PieceFile(5));
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
       },
       "stale", "stale",
       "FAILED: stale: 1 piece changed after its checksum was taken (p00005.bin): rewritten by a host? `orvane "
       "verify --update` takes the checksums of what is stored now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "p");
    Describe();
    ASSERT_EQ(On({"put", local_}).code, 0);
    c.harm(*this);
    Result r = On({"verify"});
    EXPECT_EQ(r.code, 4) << Text(r);
    EXPECT_NE(r.out.find(c.says), std::string::npos) << Text(r);
    Result json = On({"verify", "--json"});
    EXPECT_EQ(json.code, 4) << Text(json);
    EXPECT_NE(json.out.find(std::string("\"checksum\": \"") + c.checksum + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(std::string("\"verdict\": \"") + c.verdict + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"checksumsChecked\": 7"), std::string::npos) << json.out;
    EXPECT_TRUE(GetFailsLeavingNothing("piece p00005.bin"));

    Result update = On({"verify", "--update"});
    EXPECT_EQ(update.code, 0) << Text(update);
    EXPECT_NE(update.out.find("checksums: taken of the 7 whole pieces claimed present, written to " + Sums()),
              std::string::npos)
        << update.out;
    Result after = On({"verify"});
    EXPECT_EQ(after.code, 0) << Text(after);
    Result get = On({"get", Path("back.bin")});
    EXPECT_EQ(get.code, 0) << Text(get);
    EXPECT_EQ(ReadAll(Path("back.bin")).substr(5 * MIB, MIB) == ReadAll(PieceFile(5)), true);
  }
}

// Without a manifest verify checks what it always did and says the bytes went unchecked;
// a damaged manifest is said to be damaged and trusted by neither verify nor get.
TEST_F(SumsTest, NoManifestIsSaidAndADamagedOneIsNeverTrusted) {
  Describe();
  ASSERT_EQ(On({"put", local_}).code, 0);
  const std::string sound = ReadAll(fs::u8path(Sums()));
  fs::remove(fs::u8path(Sums()));
  Result none = On({"verify"});
  EXPECT_EQ(none.code, 0) << Text(none);
  EXPECT_NE(none.out.find("checksums: none (no " + Sums() + "): sizes and claims checked, not the bytes"),
            std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("complete: 6.0 MiB in 7 pieces"), std::string::npos) << none.out;
  EXPECT_NE(On({"verify", "--json"}).out.find("\"checksums\": \"none\""), std::string::npos);
  EXPECT_EQ(On({"get", Path("back.bin")}).code, 0);

  const struct {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"one byte changed", sound.substr(0, 100) + char(sound[100] ^ 1) + sound.substr(101), "its own check fails"},
      {"torn", sound.substr(0, sound.size() - 30), "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(fs::u8path(Sums()), c.bytes);
    Result r = On({"verify"});
    EXPECT_EQ(r.code, 4) << Text(r);
    EXPECT_NE(r.out.find("manifest damaged: " + Sums() + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(On({"verify", "--json"}).out.find("\"checksums\": \"damaged\""), std::string::npos);
    EXPECT_TRUE(GetFailsLeavingNothing("manifest damaged: "));
  }
  ASSERT_EQ(On({"verify", "--update"}).code, 0);
  EXPECT_TRUE(ReadAll(fs::u8path(Sums())) == sound) << "the checksums taken anew differ from put's";
}

// mkdesc --from writes the checksums the pieces will have. put replaces them with its
// own; pieces stored some other way are held against them.
TEST_F(SumsTest, MkdescFromGivesTheChecksumsThePiecesWillHave) {
  Describe();
  PieceSums sums;
  std::string problem;
  ASSERT_TRUE(DecodeSums(ReadAll(fs::u8path(Sums())), &sums, &problem)) << problem;
  ASSERT_EQ(sums.entries.size(), 7u);
  for (const PieceSum& e : sums.entries) EXPECT_EQ(e.flags, PieceSum::VALID | PieceSum::EXPECTED) << e.start;
  ASSERT_EQ(On({"put", local_}).code, 0);
  Result put = On({"verify", "--json"});
  EXPECT_EQ(put.code, 0) << Text(put);
  EXPECT_NE(put.out.find("\"checksumsChecked\": 7"), std::string::npos) << put.out;
  ASSERT_TRUE(DecodeSums(ReadAll(fs::u8path(Sums())), &sums, &problem)) << problem;
  for (const PieceSum& e : sums.entries) EXPECT_EQ(e.flags, PieceSum::VALID) << "put took its own: " << e.start;

  // Pieces a host laid down itself, claimed present: held against the expected checksums.
  fs::remove_all(root_ / "p");
  Describe({"--from", "", "--all-present"});
  const std::string bytes = ReadAll(local_);
  for (int i = 0; i < 7; ++i) WriteAll(fs::u8path(PieceFile(i)), bytes.substr(i * MIB, MIB));
  Result laid = On({"verify"});
  EXPECT_EQ(laid.code, 0) << Text(laid);
  EXPECT_NE(laid.out.find("checksums: 7 pieces checked"), std::string::npos) << laid.out;
  Flip(PieceFile(6), 100);
  Result flipped = On({"verify"});
  EXPECT_EQ(flipped.code, 4) << Text(flipped);
  EXPECT_NE(flipped.out.find("p00006.bin"), std::string::npos) << flipped.out;
  EXPECT_NE(flipped.out.find("checksum differs from the one taken of the file the content was made from"),
            std::string::npos)
      << flipped.out;

  // A description made anew leaves no manifest of the old one behind.
  Describe({});
  EXPECT_FALSE(fs::exists(fs::u8path(Sums())));
}

// put takes checksums of the pieces it writes whole, drops those of pieces it writes in
// part, and with --no-sums takes none.
TEST_F(SumsTest, PutTakesTheChecksumsOfThePiecesItWritesWhole) {
  const std::string half = Path("half.bin");
  WriteAll(half, ReadAll(local_).substr(0, 3 * MIB + 100));
  const struct {
    const char* what;
    std::vector<std::string> describe;
    std::vector<std::string> put;
    bool manifest;
    const char* checksums;  // verify --json's word
    const char* checked;
  } cases[] = {
      {"whole file", {}, {local_}, true, "checked", "\"checksumsChecked\": 7"},
      // The piece put wrote in part is claimed present in part, and has no checksum.
      {"a shorter file over expected checksums", {"--from", ""}, {half}, true, "partial", "\"checksumsChecked\": 3"},
      {"--no-sums, no manifest before", {}, {local_, "--no-sums"}, false, "none", "\"checksumsChecked\": 0"},
      {"--no-sums over expected checksums",
       {"--from", ""},
       {local_, "--no-sums"},
       true,
       "partial",
       "\"checksumsLacking\": 7"},
      {"--keep-description",
       {"--from", ""},
       {local_, "--keep-description"},
       true,
       "checked",
       "\"checksumsChecked\": 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "p");
    Describe(c.describe);
    std::vector<std::string> put = {"put"};
    put.insert(put.end(), c.put.begin(), c.put.end());
    Result stored = On(put);
    ASSERT_EQ(stored.code, 0) << Text(stored);
    EXPECT_EQ(fs::exists(fs::u8path(Sums())), c.manifest);
    Result r = On({"verify", "--json"});
    EXPECT_NE(r.out.find(std::string("\"checksums\": \"") + c.checksums + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.checked), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"checksum\": \"differs\""), std::string::npos) << r.out;
  }
}

// A put that fails half way leaves no checksum of the pieces it was writing.
TEST_F(SumsTest, AFailedPutLeavesNoChecksumOfWhatItWasWriting) {
  Describe();
  ASSERT_EQ(On({"put", local_}).code, 0);
  const std::string other = Path("other.bin");
  WriteAll(other, Pattern(6 * MIB + 4321, 8));
  fs::remove(fs::u8path(PieceFile(3)));
  fs::create_directories(fs::u8path(PieceFile(3)));  // a folder where the piece file goes: its write fails
  Result put = On({"put", other, "--force"});
  ASSERT_NE(put.code, 0) << Text(put);
  PieceSums sums;
  std::string problem;
  ASSERT_TRUE(DecodeSums(ReadAll(fs::u8path(Sums())), &sums, &problem)) << problem;
  for (const PieceSum& e : sums.entries) EXPECT_FALSE(e.Valid()) << "piece at " << e.start << " kept its checksum";
}

}  // namespace
