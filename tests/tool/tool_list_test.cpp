// A store seen whole: contents made by the defaults keep to files of their own, piece
// files that two descriptions name are found by list and fail verify, list names every
// content with what it holds, and info draws what the records claim present.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "description/description_writer.h"
#include "presence_picture.h"
#include "store_scan.h"
#include "tool_fixture.h"

namespace {

using namespace tool_test;

class StoreViewTest : public ToolTest {
 protected:
  fs::path DescriptionFolder() const { return root_ / "cf" / "Kelmar" / "cf"; }

  // The content of `id` in a `list --json`; null when list does not show it.
  static nlohmann::json Listed(const nlohmann::json& list, const std::string& id) {
    for (const auto& content : list["contents"])
      if (content.value("id", "") == id) return content;
    return nullptr;
  }

  // The ids that list gives as also naming the shared files of `id`, each once.
  static std::set<std::string> SharingWith(const nlohmann::json& list, const std::string& id) {
    std::set<std::string> others;
    const nlohmann::json content = Listed(list, id);
    for (const auto& file : content["sharedPieceFiles"])
      for (const auto& other : file["others"]) others.insert(other.get<std::string>());
    return others;
  }
};

TEST_F(StoreViewTest, ContentsMadeByTheDefaultsKeepToTheirOwnPieceFiles) {
  fs::create_directories(root_ / "host" / "h");
  fs::create_directories(root_ / "host" / "p");
  std::string ids[2];
  for (unsigned i = 0; i < 2; ++i) {
    std::vector<std::string> make = {"mkdesc", "--length", "3M", "--piece-size", "1M", "--install"};
    if (i == 1) make.insert(make.end(), {"--per-folder", "2"});
    Result made = Run(make);
    ASSERT_EQ(made.code, 0) << Text(made);
    ids[i] = FirstLine(made.out);
    WriteAll(Path("local" + std::to_string(i) + ".bin"), Pattern(3 << 20, i + 1));
  }
  for (unsigned i = 0; i < 2; ++i) {
    Result put = Run({"put", ids[i], Path("local" + std::to_string(i) + ".bin")});
    ASSERT_EQ(put.code, 0) << Text(put);
  }
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(ids[i]);
    Result get = Run({"get", ids[i], Path("back.bin")});
    ASSERT_EQ(get.code, 0) << Text(get);
    EXPECT_TRUE(ReadAll(Path("back.bin")) == ReadAll(Path("local" + std::to_string(i) + ".bin")))
        << "the content read back is not the one put";
    // Each piece path says whose it is, so the error log's lines do too.
    const nlohmann::json info = Parsed(Run({"info", ids[i], "--json"}));
    const std::string folder = ids[i].substr(1, 36) + "\\";
    for (const auto& piece : info["pieces"]) EXPECT_EQ(piece.value("path", "").rfind(folder, 0), 0u) << piece;
    EXPECT_EQ(Run({"verify", ids[i]}).code, 0);
  }
  const nlohmann::json list = Parsed(Run({"list", "--json"}));
  for (const std::string& id : ids) EXPECT_TRUE(SharingWith(list, id).empty()) << list.dump(2);
  // Folders given on the command line are taken as they are.
  const nlohmann::json given = Parsed(Run({"info", Mkdesc({"--length", "1M", "--install"}), "--json"}));
  EXPECT_EQ(given["pieces"][0].value("path", ""), "p00000.bin") << given.dump(2);
}

TEST_F(StoreViewTest, PieceFilesThatTwoDescriptionsNameAreListedAndFailVerify) {
  const std::string a = Mkdesc({"--length", "2M", "--install"});
  const std::string b = Mkdesc({"--length", "3M", "--install"});
  const std::string apart = FirstLine(Run({"mkdesc", "--length", "1M", "--install", "--h", Path("h2")}).out);
  // The same folders in other letters are the same folders where names ignore case.
  const std::string upper = FirstLine(Run({"mkdesc", "--length", "1M", "--install", "--h", Path("H")}).out);
  WriteAll(Path("local.bin"), Pattern(2 << 20, 7));
  ASSERT_EQ(Run({"put", a, Path("local.bin")}).code, 0);

  const Result listed = Run({"list", "--json"});
  ASSERT_EQ(listed.code, 0) << Text(listed);
  const nlohmann::json list = Parsed(listed);
#ifdef _WIN32
  const std::set<std::string> withA{b, upper}, withB{a, upper}, withUpper{a, b};
#else
  const std::set<std::string> withA{b}, withB{a}, withUpper{};
#endif
  EXPECT_EQ(SharingWith(list, a), withA) << list.dump(2);
  EXPECT_EQ(SharingWith(list, b), withB) << list.dump(2);
  EXPECT_EQ(SharingWith(list, upper), withUpper) << list.dump(2);
  EXPECT_TRUE(SharingWith(list, apart).empty()) << list.dump(2);
  // a's two pieces, in h and in p, are all b's too.
  EXPECT_EQ(Listed(list, a)["sharedPieceFiles"].size(), 4u) << list.dump(2);
  const Result text = Run({"list"});
  const std::size_t shares = text.out.find(a + " shares 4 piece files with ");
  ASSERT_NE(shares, std::string::npos) << Text(text);
  EXPECT_NE(FirstLine(text.out.substr(shares)).find(b), std::string::npos) << Text(text);

  // a verifies complete but for the sharing, which alone fails it.
  for (const auto& [id, other] : {std::pair{a, b}, std::pair{b, a}}) {
    SCOPED_TRACE(id);
    const Result verify = Run({"verify", id});
    EXPECT_EQ(verify.code, 4) << Text(verify);
    EXPECT_NE(verify.out.find("also named by " + other), std::string::npos) << Text(verify);
    EXPECT_NE(verify.out.find("FAILED: "), std::string::npos) << Text(verify);
    const nlohmann::json json = Parsed(Run({"verify", id, "--json"}));
    EXPECT_EQ(json.value("verdict", ""), "damaged");
    ASSERT_FALSE(json["sharedPieceFiles"].empty()) << json.dump(2);
    const auto& others = json["sharedPieceFiles"][0]["others"];
    EXPECT_NE(std::find(others.begin(), others.end(), other), others.end()) << json.dump(2);
    for (const auto& file : json["sharedPieceFiles"])
      EXPECT_EQ(std::find(file["others"].begin(), file["others"].end(), id), file["others"].end())
          << "a description shares its files with itself:\n"
          << json.dump(2);
  }
  const nlohmann::json alone = Parsed(Run({"verify", apart, "--json"}));
  EXPECT_EQ(alone.value("verdict", ""), "incomplete") << alone.dump(2);
  EXPECT_TRUE(alone["sharedPieceFiles"].empty()) << alone.dump(2);
}

TEST_F(StoreViewTest, ListNamesEveryContentWithWhatItHoldsAndWhatIsWrong) {
  const Result none = Run({"list"});
  EXPECT_EQ(none.code, 1) << Text(none);
  EXPECT_EQ(none.err.find("orvane: cannot read the description folder " + DescriptionFolder().u8string()), 0u)
      << none.err;

  WriteAll(Path("local.bin"), Pattern(2 << 20, 3));
  const std::string whole = Mkdesc({"--length", "2M", "--install"});
  ASSERT_EQ(Run({"put", whole, Path("local.bin")}).code, 0);
  const std::string partly =
      Run({"mkdesc", "--length", "4M", "--present", "1M", "--install", "--h", Path("h2"), "--json"}).out;
  const std::string broken = "{0A1B2C3D-0000-1111-2222-333344445555}";
  WriteAll(DescriptionFolder() / broken, "not a description");
  // Beside the descriptions: a manifest, a lock and a file being written are not contents.
  const fs::path wholeFile = DescriptionFolder() / whole;
  for (const char* beside : {".sums", ".lock", ".tmp"}) WriteAll(wholeFile.u8string() + beside, "x");
  const Result listed = Run({"list", "--json"});
  ASSERT_EQ(listed.code, 0) << Text(listed);
  const nlohmann::json list = Parsed(listed);
  EXPECT_EQ(list.value("root", ""), DescriptionFolder().u8string());
  ASSERT_EQ(list["contents"].size(), 3u) << list.dump(2);
  const std::string partlyId = nlohmann::json::parse(partly, nullptr, false).value("id", "");

  const struct {
    std::string id;
    bool usable;
    std::uint64_t length, claimed, pieces;
    bool manifest;
    const char* row;  // what its line of the table says
  } cases[] = {
      {whole, true, 2 << 20, 2 << 20, 2, true, "2.0 MiB   100.0%        2  sums  -"},
      {partlyId, true, 4 << 20, 1 << 20, 4, false, "4.0 MiB    25.0%        4  -     -"},
      {broken, false, 0, 0, 0, false, "REFUSED: short header: the file has 17 bytes"},
  };
  const Result text = Run({"list"});
  EXPECT_EQ(text.code, 0) << Text(text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const nlohmann::json content = Listed(list, c.id);
    ASSERT_TRUE(content.is_object()) << list.dump(2);
    EXPECT_EQ(content.value("usable", !c.usable), c.usable);
    EXPECT_EQ(content.value("fault", "").empty(), c.usable) << content;
    EXPECT_EQ(content.value("length", 0ull), c.length);
    EXPECT_EQ(content.value("claimedPresent", 0ull), c.claimed);
    EXPECT_EQ(content.value("pieces", 0ull), c.pieces);
    EXPECT_EQ(content.value("hasManifest", !c.manifest), c.manifest);
    const std::size_t line = text.out.find(c.id);
    ASSERT_NE(line, std::string::npos) << Text(text);
    EXPECT_NE(FirstLine(text.out.substr(line)).find(c.row), std::string::npos) << Text(text);
  }
  // The partly present one, drawn: its first quarter claimed.
  const nlohmann::json info = Parsed(Run({"info", partlyId, "--json"}));
  EXPECT_EQ(info.value("presence", ""), std::string(16, '#') + std::string(48, '.'));
  const orvane_tool::PresenceGlyphs& glyphs = orvane_tool::ConsolePresence();
  std::string line = "presence    [";
  for (int i = 0; i < 64; ++i) line += i < 16 ? glyphs.present : glyphs.pending;
  const Result drawn = Run({"info", partlyId});
  EXPECT_NE(drawn.out.find(line + "] 4.0 MiB: " + glyphs.present + " present, "), std::string::npos) << Text(drawn);
}

// The cells of the picture for record layouts, with the ASCII glyphs.
TEST(PresencePicture, DrawsWholePartlyAndPendingCells) {
  using orvane::IndexRecord;
  auto cells = [](std::size_t n, char glyph) { return std::string(n, glyph); };
  const std::uint64_t huge = 1ull << 62;
  const struct {
    const char* what;
    std::vector<IndexRecord> records;
    bool allPending;
    std::uint64_t length;
    std::string picture;
  } cases[] = {
      {"no records", {}, false, 640, cells(64, '.')},
      {"all claimed", {{0, 640, 640}}, false, 640, cells(64, '#')},
      {"half, at a cell's edge", {{0, 640, 320}}, false, 640, cells(32, '#') + cells(32, '.')},
      {"half and a bit", {{0, 640, 325}}, false, 640, cells(32, '#') + "+" + cells(31, '.')},
      {"allPending claims nothing", {{0, 640, 640}}, true, 640, cells(64, '.')},
      {"a cell per byte when shorter", {{0, 5, 3}}, false, 5, "###.."},
      {"out of order", {{32, 32, 32}, {0, 32, 8}}, false, 64, cells(8, '#') + cells(24, '.') + cells(32, '#')},
      {"overlapping", {{0, 40, 40}, {32, 32, 32}}, false, 64, cells(64, '#')},
      {"a claim beyond the size", {{0, 32, 64}, {32, 32, 0}}, false, 64, cells(32, '#') + cells(32, '.')},
      {"a claim beyond the length", {{0, 1000, 1000}}, false, 640, cells(64, '#')},
      {"a length whose cells overflow a product",
       {{huge / 2, 1u << 31, 1u << 31}},
       false,
       huge,
       cells(32, '.') + "+" + cells(31, '.')},
      {"nothing to draw", {}, false, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(orvane_tool::PresencePicture(c.records, c.allPending, c.length, orvane_tool::ASCII_PRESENCE), c.picture)
        << c.what;
}

// A description of two pieces, one in a subfolder, in the folders given (module form).
orvane_tool::Inspection Described(const std::string& h, const std::string& p) {
  orvane::DescriptionLayout layout;
  layout.h = h;
  layout.p = p;
  layout.pieces = {{"a.bin", 0, 100, "x", 0}, {"b.bin", 100, 100, "", 0}};
  std::string bytes, problem;
  EXPECT_TRUE(orvane::WriteDescriptionFile(layout, orvane::DescriptionXml(layout), nullptr, &bytes, &problem))
      << problem;
  return orvane_tool::InspectDescriptionFile(bytes, "in memory", orvane::DescriptionKey{});
}

// Folders spelt another way are the same folders; the letters' case counts only where
// names ignore it.
TEST(PieceFileIndex, FindsTheSameFileHoweverItsFoldersAreSpelt) {
  const struct {
    const char* h;
    const char* p;
    bool shared;
  } cases[] = {
      {"/srv/h", "", true},       {"/srv/h/", "", true},  {"/srv/./h", "", true},  {"/srv/x/../h", "", true},
      {"/srv/q", "/srv/h", true}, {"/srv/hh", "", false}, {"/srv/h/x", "", false},
#ifdef _WIN32
      {"/SRV/H", "", true},
#else
      {"/SRV/H", "", false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.h) + " " + c.p);
    orvane_tool::StoreScan scan;
    for (const auto& [h, p] : {std::pair<std::string, std::string>{"/srv/h", ""}, {c.h, c.p}}) {
      orvane_tool::StoredContent content;
      content.idText = scan.contents.empty() ? "{base}" : "{other}";
      content.file = "/d/" + content.idText;
      content.inspection = Described(h, p);
      ASSERT_TRUE(content.inspection.usable) << content.inspection.fault;
      content.pieceFiles = orvane_tool::PieceFilesOf(content.inspection);
      scan.contents.push_back(std::move(content));
    }
    const orvane_tool::PieceFileIndex index(scan);
    const auto shared = index.SharedBy(scan.contents[0].pieceFiles, scan.contents[0].file);
    EXPECT_EQ(!shared.empty(), c.shared);
    for (const auto& file : shared) EXPECT_EQ(file.others, std::vector<std::string>{"{other}"}) << file.path;
    EXPECT_EQ(index.SharedBy(scan.contents[1].pieceFiles, scan.contents[1].file).empty(), !c.shared);
  }
}

}  // namespace
