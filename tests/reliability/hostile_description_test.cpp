// Descriptions that other programs got wrong, or that were made to do harm: a small
// description cut at every offset, record and length fields that overflow, 100,000
// nested folders, a name of 1 MiB, invalid UTF-8, every unsafe name form raw and as
// entities, each as a file and (where the host's memory can hold it) as an image. Each
// must open or fail cleanly; what opens is written, flushed, read and closed; and no
// file or folder may appear anywhere in the store but below the content's h and p
// folders, and below p only the files of usable pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "description/content_id.h"
#include "reliability/sweep_host.h"

namespace orvane::test {
namespace {

struct Hostile {
  std::string name;
  std::string bytes;  // the description file, or the image without its closing NUL
  bool image;
  std::set<std::string> pieceFiles;  // below p, the only files that may appear
};

void Put(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// Header and records of `pieces`, with `xml` as the text (its length set for a file).
std::string Description(const std::string& folder, const std::vector<PieceSpec>& pieces, const std::string& xml,
                        bool image) {
  DescriptionBuilder builder(Widen(folder + "\\h"), Widen(folder + "\\p"));
  for (const PieceSpec& piece : pieces) builder.AddPiece(piece);
  builder.AllPending();
  if (!xml.empty()) builder.Xml(xml);
  if (!image) return builder.FileBytes();
  const std::vector<std::uint8_t> bytes = builder.Image();
  return std::string(bytes.begin(), bytes.end() - 1);
}

std::string Folders(const std::string& base) { return "<c><d h=\"" + base + "\\h\" p=\"" + base + "\\p\" n=\".\">"; }

std::vector<Hostile> Cases(const std::string& base) {
  std::vector<Hostile> cases;
  const std::vector<PieceSpec> two = {{"a.bin", 0, 100, ""}, {"b.bin", 100, 50, "d"}};

  // A small description cut at every offset, as a file; its text cut at every offset,
  // as an image (whose header and records the host's memory does hold).
  const std::string whole = Description(base, two, "", false);
  for (std::size_t cut = 0; cut < whole.size(); ++cut)
    cases.push_back({"file cut at " + std::to_string(cut), whole.substr(0, cut), false, {"a.bin", "d\\b.bin"}});
  cases.push_back({"the whole file", whole, false, {"a.bin", "d\\b.bin"}});
  const std::string image = Description(base, two, "", true);
  cases.push_back({"the whole image", image, true, {"a.bin", "d\\b.bin"}});
  const std::size_t textStart = 32 * 3;
  for (std::size_t cut = textStart; cut < image.size(); ++cut)
    cases.push_back(
        {"image text cut at " + std::to_string(cut - textStart), image.substr(0, cut), true, {"a.bin", "d\\b.bin"}});

  // Counts and lengths that overflow what they count.
  struct Field {
    const char* name;
    std::size_t at;
    int width;
    std::uint64_t value;
  };
  const Field fields[] = {
      {"record count 0xFFFFFFFF", 28, 4, 0xFFFFFFFFull}, {"record count 0x80000000", 28, 4, 0x80000000ull},
      {"record count 0x08000000", 28, 4, 0x08000000ull}, {"record count 0x07FFFFFF", 28, 4, 0x07FFFFFFull},
      {"short record count 0xFFFF", 30, 2, 0xFFFF},      {"text length 0xFFFFFFFF", 24, 4, 0xFFFFFFFFull},
      {"text length 0x7FFFFFFF", 24, 4, 0x7FFFFFFFull},  {"total length 2^64-1", 0, 8, ~0ull},
      {"available length 2^64-1", 8, 8, ~0ull},          {"record start 2^64-16", 32, 8, ~0ull - 15},
      {"record size 0xFFFFFFFF", 40, 4, 0xFFFFFFFFull},  {"present length 0xFFFFFFFF", 44, 4, 0xFFFFFFFFull},
  };
  for (const Field& f : fields) {
    std::string bytes = whole;
    if (f.at == 28) Put(bytes, 30, 0, 2);  // the wide count is read when the short one is 0
    Put(bytes, f.at, f.value, f.width);
    cases.push_back({f.name, bytes, false, {"a.bin", "d\\b.bin"}});
  }

  // 100,000 nested folders, and names of 1 MiB.
  const std::vector<PieceSpec> one = {{"x.bin", 0, 16, ""}};
  std::string nested = Folders(base);
  for (int i = 0; i < 100000; ++i) nested += "<d n=\"n\">";
  nested += "<f n=\"x.bin\" o=\"0\" s=\"10\"/>";
  for (int i = 0; i < 100000; ++i) nested += "</d>";
  nested += "</d></c>";
  const std::string huge(1 << 20, 'q');
  const std::string longFile = Folders(base) + "<f n=\"" + huge + "\" o=\"0\" s=\"10\"/></d></c>";
  const std::string longFolder = Folders(base) + "<d n=\"" + huge + "\"><f n=\"x.bin\" o=\"0\" s=\"10\"/></d></d></c>";
  for (bool asImage : {false, true}) {
    const char* form = asImage ? " (image)" : " (file)";
    // Whatever depth the module accepts, the one file it may make is n\n\...\x.bin.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "n\\";
    cases.push_back({std::string("100000 nested folders") + form,
                     Description(base, one, nested, asImage),
                     asImage,
                     {deep + "x.bin"}});
    cases.push_back(
        {std::string("a file name of 1 MiB") + form, Description(base, one, longFile, asImage), asImage, {huge}});
    cases.push_back({std::string("a folder name of 1 MiB") + form,
                     Description(base, one, longFolder, asImage),
                     asImage,
                     {huge + "\\x.bin"}});
  }

  // Names that must never become a path component, raw and as character references,
  // as a file name and as a folder level, each behind a usable piece.
  struct Unsafe {
    const char* raw;
    const char* escaped;
  };
  const Unsafe unsafe[] = {
      {"", ""},
      {".", "&#46;"},
      {"..", "&#46;&#x2E;"},
      {"a/b", "a&#47;b"},
      {"a\\b", "a&#92;b"},
      {"..\\..\\up", "&#46;.&#x5C;..&#92;up"},
      {"/abs", "&#x2F;abs"},
      {"c:", "c&#58;"},
      {"c:x", "c&#x3A;x"},
      {"CON", "&#67;ON"},
      {"con.txt", "co&#110;.txt"},
      {"NUL ", "NUL&#32;"},
      {"aux.", "aux&#46;"},
      {"LPT1", "LPT&#49;"},
      {"com9.log", "com&#57;.log"},
      {"CONIN$", "CONIN&#36;"},
      {"end.", "end&#x2e;"},
      {"end ", "end&#x20;"},
      {"tab\t", "tab&#9;"},
      {"bell\x07", "bell&#7;"},
      {"nul\x01", "nul&#1;"},
      {"unit\x1Fsep", "ze&#0;ro"},
      {"COM\xC2\xB9", "COM&#185;"},
  };
  const std::vector<PieceSpec> pair = {{"ok.bin", 0, 10, ""}, {"bad", 10, 10, ""}};
  int u = 0;
  for (const Unsafe& name : unsafe) {
    for (const char* text : {name.raw, name.escaped}) {
      const std::string asFile =
          Folders(base) + "<f n=\"ok.bin\" o=\"0\" s=\"a\"/><f n=\"" + text + "\" o=\"a\" s=\"a\"/></d></c>";
      const std::string asFolder = Folders(base) + "<f n=\"ok.bin\" o=\"0\" s=\"a\"/><d n=\"" + text +
                                   "\"><f n=\"in.bin\" o=\"a\" s=\"a\"/></d></d></c>";
      const std::string tag = std::to_string(u++) + " \"" + text + "\"";
      for (bool asImage : {false, true}) {
        const std::string form = asImage ? " (image)" : " (file)";
        cases.push_back(
            {"unsafe file name " + tag + form, Description(base, pair, asFile, asImage), asImage, {"ok.bin"}});
        cases.push_back(
            {"unsafe folder name " + tag + form, Description(base, pair, asFolder, asImage), asImage, {"ok.bin"}});
      }
    }
  }

  // Invalid UTF-8 in names: bytes that begin nothing, overlong forms, surrogates, cut sequences.
  const char* invalid[] = {"\xFF\xFE",
                           "a\xC0\x80"
                           "b",
                           "\xED\xA0\x80",
                           "\x80x",
                           "ab\xF8\x88\x80\x80\x80",
                           "cut\xE2\x82",
                           "\xC1\xBF"};
  for (const char* bytes : invalid) {
    const std::string xml = Folders(base) + "<f n=\"ok.bin\" o=\"0\" s=\"a\"/><d n=\"" + std::string(bytes) +
                            "\"><f n=\"" + bytes + "\" o=\"a\" s=\"a\"/></d></d></c>";
    // Whatever a name decodes to, a usable one may become a file below p; only what the
    // listing finds outside p (or above it) is wrong for these.
    cases.push_back(
        {std::string("invalid UTF-8 ") + std::to_string(u++), Description(base, pair, xml, false), false, {}});
  }
  return cases;
}

class HostileDescriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    stage.faults().ClearFaults();
    stage.UseSetting({"Pool", 256, 0, false}, "cf=" + Utf8(stage.folder().Child(u"cfroot")) + "\r\n");
  }
  void TearDown() override { stage.UseSetting({"Pool", 256, 0, false}); }

  // Opens, writes, flushes, reads and closes whatever opens; the answers do not matter.
  static void UseContent(const OV_ContentId& id, std::vector<std::uint8_t>* image) {
    const OV_Handle h = OV_OpenFile2(&id, OV_GENERIC_READ | OV_GENERIC_WRITE, image ? image->data() : nullptr);
    if (h == OV_INVALID_HANDLE) return;
    const std::uint64_t length = std::min<std::uint64_t>(OV_GetFileLength(h), 1 << 20);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), 0x5A);
    std::uint32_t done = 0;
    OV_WriteFile(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    OV_FlushFileBuffers(h);
    OV_SetFilePointer(h, 0, 0, 0, 0);
    OV_ReadFile(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    OV_CloseFile(h);
  }

  SweepStage& stage = SweepStage::Get();
};

TEST_F(HostileDescriptions, OpenOrFailCleanlyAndMakeNothingOutsideTheirFolders) {
  const TempFolder& folder = stage.folder();
  const std::u16string caseFolder = u"hostile";
  const std::string base = Utf8(folder.Child(caseFolder));
  const std::vector<Hostile> cases = Cases(base);
  int opened = 0;
  std::uint32_t n = 0;
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    OV_ContentId id{};
    id.data1 = 0x4E000000u + n++;
    std::memcpy(id.data4, "hostile!", 8);
    ContentId key;
    std::memcpy(&key, &id, sizeof key);
    const std::u16string descriptionFile = u"cfroot\\Kelmar\\cf\\" + ContentIdText(key);
    if (!c.image) folder.WriteFile(descriptionFile, c.bytes);
    const std::vector<std::u16string> before = folder.List();

    std::vector<std::uint8_t> image(c.bytes.begin(), c.bytes.end());
    image.push_back(0);
    {
      std::vector<std::uint8_t> probe = image;
      const OV_Handle h = OV_OpenFile2(&id, OV_GENERIC_READ, c.image ? probe.data() : nullptr);
      if (h != OV_INVALID_HANDLE) ++opened;
      if (std::getenv("ORVANE_HOSTILE_TRACE"))
        std::printf("%s: %s\n", c.name.substr(0, 60).c_str(), h != OV_INVALID_HANDLE ? "opens" : "fails");
      // The untouched description must open, or the cases show nothing.
      if (c.name.rfind("the whole", 0) == 0) {
        EXPECT_NE(h, OV_INVALID_HANDLE);
      }
      OV_CloseFile(h);
    }
    UseContent(id, c.image ? &image : nullptr);
    OV_DeleteFile(&id);

    const std::set<std::u16string> old(before.begin(), before.end());
    for (const std::u16string& entry : folder.List()) {
      // The error log beside the host executable is the one file the module keeps elsewhere.
      if (old.count(entry) || entry.rfind(u"appdata\\", 0) == 0) continue;
      const std::u16string inH = caseFolder + u"\\h", inP = caseFolder + u"\\p";
      if (entry == caseFolder || entry == inH || entry == inP || entry.rfind(inH + u"\\", 0) == 0) continue;
      if (entry.rfind(inP + u"\\", 0) == 0) {
        const std::u16string below = entry.substr(inP.size() + 1);
        if (c.pieceFiles.empty()) continue;
        bool allowed = false;
        for (const std::string& file : c.pieceFiles) {
          const std::u16string wide = Widen(file);
          // The file itself or one of the folders on its way.
          allowed = allowed || wide == below || wide.rfind(below + u"\\", 0) == 0;
        }
        if (allowed) continue;
      }
      ADD_FAILURE() << "made " << Narrow(entry.size() > 200 ? entry.substr(0, 200) + u"..." : entry);
    }
    folder.Remove(caseFolder);
    if (!c.image) folder.Remove(descriptionFile);
    if (HasFailure()) break;
  }
  std::printf("[ figures ] %zu crafted descriptions, %d of them opened\n", cases.size(), opened);
}

}  // namespace
}  // namespace orvane::test
