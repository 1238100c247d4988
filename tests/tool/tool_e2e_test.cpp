// The orvane tool run as a person runs it: each test gets a host folder of its own with
// a copy of the tool, the module and a settings file, and runs subcommands there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "description/description_writer.h"
#include "process.h"
#include "tool_fixture.h"

namespace {

using namespace tool_test;

// mkdesc, info, put, verify and get, for plain and enciphered descriptions, named by
// id (installed where the module looks) or handed in as a file.
TEST_F(ToolTest, StoresAndReadsBackALocalFileInEveryForm) {
  const std::string local = Path("local.bin");
  WriteAll(local, Pattern(3 * 1024 * 1024 + 123, 1));
  struct Case {
    bool enciphered;
    bool installed;
  } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.enciphered ? "enciphered" : "plain") + (c.installed ? ", by id" : ", by file"));
    const std::string desc = Path("d.desc");
    std::vector<std::string> make = {"--from", local,      "--pieces", "64K*8,512K,1M", "--per-folder",
                                     "4",      "--levels", "2",        "--force"};
    if (c.enciphered) make.push_back("--encipher");
    make.push_back(c.installed ? "--install" : "--out");
    if (!c.installed) make.push_back(desc);
    const std::string id = Mkdesc(make);
    ASSERT_EQ(id.size(), 38u) << id;
    std::vector<std::string> content =
        c.installed ? std::vector<std::string>{id} : std::vector<std::string>{"--desc", desc};
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail = {}) {
      head.insert(head.end(), content.begin(), content.end());
      head.insert(head.end(), tail.begin(), tail.end());
      return head;
    };

    Result info = Run(with({"info"}));
    ASSERT_EQ(info.code, 0) << Text(info);
    EXPECT_NE(info.out.find("verdict     usable"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(c.enciphered ? "enciphered (RC4)" : "plain"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("d00\\d00\\p00000.bin"), std::string::npos) << info.out;

    Result put = Run(with({"put"}, {local}));
    ASSERT_EQ(put.code, 0) << Text(put);
    EXPECT_NE(put.err.find("put 3.0 MiB"), std::string::npos) << put.err;  // not a terminal: one final line

    Result verify = Run(with({"verify"}));
    EXPECT_EQ(verify.code, 0) << Text(verify);
    EXPECT_NE(verify.out.find("0 in h, 12 in p, 0 missing, 0 short"), std::string::npos) << verify.out;

    const std::string back = Path("back.bin");
    Result get = Run(with({"get"}, {back, "--block", "100000"}));
    ASSERT_EQ(get.code, 0) << Text(get);
    EXPECT_TRUE(ReadAll(back) == ReadAll(local)) << "the content read back differs";
    fs::remove_all(root_ / "p");
    fs::remove_all(root_ / "cf");  // the next case's description names the same piece files
  }
}

// Each broken description is refused by info with the fault named and the file shown.
TEST_F(ToolTest, InfoNamesTheFaultOfABrokenDescription) {
  orvane::DescriptionLayout good;
  good.h = Path("h");
  good.pieces = {{"a.bin", 0, 100, ""}, {"b.bin", 100, 100, "x"}};
  auto file = [](const orvane::DescriptionLayout& layout, const std::string& xml, const std::uint8_t* key = nullptr) {
    std::string bytes, problem;
    EXPECT_TRUE(orvane::WriteDescriptionFile(layout, xml, key, &bytes, &problem)) << problem;
    return bytes;
  };
  orvane::DescriptionLayout gap = good, overlap = good, unsafe = good;
  gap.pieces[1].start = 150;
  overlap.pieces[1].start = 50;
  unsafe.pieces[1].name = "..";
  const std::string whole = file(good, orvane::DescriptionXml(good));
  // The text with the first `from` replaced by `to`.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string xml = orvane::DescriptionXml(good);
    xml.replace(xml.find(from), from.size(), to);
    return file(good, xml);
  };
  const std::uint8_t otherKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"short header", whole.substr(0, 20), "short header"},
      {"short file", whole.substr(0, whole.size() - 1), "short file"},
      {"bad text", file(good, orvane::DescriptionXml(good), otherKey), "bad text"},
      {"gap", file(gap, orvane::DescriptionXml(gap)), "gap: no piece holds bytes 100 to 150"},
      {"overlap", file(overlap, orvane::DescriptionXml(overlap)), "overlap"},
      {"unsafe name", file(unsafe, orvane::DescriptionXml(unsafe)), "unsafe name"},
      // A start that is no number counts as 0 and so overlaps the first piece.
      {"bad start", edited("o=\"64\"", "o=\"64g\""),
       "bad number: the piece \"x\\b.bin\" has an o that is not a hexadecimal number ending at its quote"},
      // A size that is no number drops the piece, which leaves a gap.
      {"bad size", edited("s=\"64\"", "s=\"1 00\""),
       "bad number: the piece \"a.bin\" has an s that is not a hexadecimal number ending at its quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path(std::string("broken-") + c.what);
    WriteAll(path, c.bytes);
    Result r = Run({"info", "--desc", path});
    EXPECT_EQ(r.code, 1) << Text(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Text(r);
    EXPECT_NE(r.err.find(path), std::string::npos) << Text(r);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    Result put = Run({"put", "--desc", path, Path("nothing")});
    EXPECT_EQ(put.code, 1) << Text(put);
    EXPECT_NE(put.err.find(c.says), std::string::npos) << Text(put);
  }
  // A time or attributes that are no number leave the description usable, with a word.
  WriteAll(Path("odd-time"), edited("t=\"0\"", "t=\"soon\""));
  Result odd = Run({"info", "--desc", Path("odd-time")});
  EXPECT_EQ(odd.code, 0) << Text(odd);
  EXPECT_NE(odd.out.find("warning     the piece \"a.bin\" has a t that is not a hexadecimal number; it counts as 0 "
                         "(1970-01-01 00:00:00 UTC)"),
            std::string::npos)
      << Text(odd);
}

TEST_F(ToolTest, WhereShowsTheSettingsFileInUseAndWhereAnIdIsLookedFor) {
  const std::string id = Mkdesc({"--length", "1M", "--install"});
  Result r = Run({"where", id});
  ASSERT_EQ(r.code, 0) << Text(r);
  const std::string settings = (root_ / "host" / "appdata" / "conf" / "vorn.ini").u8string();
  EXPECT_NE(r.out.find(settings + " (exists)"), std::string::npos) << r.out;
  // Finds a setting's row and splits it into key, value and source. It returns "ok" or the text it
  // found, so a failed comparison shows the actual row. The blanks around the key keep a short one
  // such as cf from matching inside a longer word, and the value must hold no blanks because >>
  // stops at them.
  auto row = [&](const std::string& key, const std::string& value, const std::string& source) {
    const std::size_t at = r.out.find("  " + key + " ");
    if (at == std::string::npos) return std::string("no row ") + key;
    std::istringstream line(r.out.substr(at, r.out.find('\n', at) - at));
    std::string k, v, s;
    line >> k >> v >> s;
    return v == value && s == source ? std::string("ok") : "row " + key + ": " + v + " " + s;
  };
  EXPECT_EQ(row("read_time", "0", "file"), "ok") << r.out;
  // The fixture's settings file has no sparse line, so the source has to be the default.
  EXPECT_EQ(row("sparse", "1", "default"), "ok") << r.out;
  EXPECT_EQ(row("cf", Path("cf"), "file"), "ok") << r.out;
  const std::string port = std::to_string(logPort_);
  EXPECT_EQ(row("logport", port, "file"), "ok") << r.out;
  EXPECT_NE(r.out.find("log server        127.0.0.1:" + port + ", announced as Global\\ovlogserver-" + port),
            std::string::npos)
      << r.out;
  // The key's row has to be there with its value given behind a # sign; the next check makes sure
  // that the text of the key itself is nowhere in the output.
  EXPECT_NE(r.out.find("  desckey     #"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(KEY), std::string::npos) << "the key is shown in the clear:\n" << r.out;
  EXPECT_NE(r.out.find(id + " (present"), std::string::npos) << r.out;

  Result json = Run({"where", "--json"});
  ASSERT_EQ(json.code, 0) << Text(json);
  EXPECT_NE(json.out.find("\"settingsFileExists\": true"), std::string::npos) << json.out;

  // A typo'd id: the module finds nothing, and the message says where it looked.
  std::string typo = id;
  // Changes the first digit after the brace to another valid one: A becomes B, anything else
  // becomes A. The id keeps its form, so put fails on the lookup and not on the argument.
  typo[1] = typo[1] == 'A' ? 'B' : 'A';
  Result put = Run({"put", typo, Path("x")});
  EXPECT_EQ(put.code, 1);
  EXPECT_NE(put.err.find("OV_OpenFile of " + typo + " returned 0xFFFFFFFF: no description file at"), std::string::npos)
      << put.err;
  EXPECT_NE(put.err.find(Path("cf")), std::string::npos) << put.err;
}

// A host that cannot place files beside its executable names its data folder with
// ORVANE_APPDATA: the tool and its module then read that folder's settings file (the
// one beside the executable is not looked at) and log errors into its temp folder.
TEST_F(ToolTest, TheDataFolderVariableMovesTheSettingsForToolAndModule) {
  const fs::path data = root_ / "elsewhere" / "appdata";
  // filecache=77 stands in this settings file alone, so seeing 77 in the answer further down
  // proves which file was read.
  WriteAll(data / "conf" / "vorn.ini", "[NET]\n" + BaseSettings(logPort_) + "filecache=77\n");
  fs::create_directories(data / "temp");
  // This file names another cf. If tool or module read it, descriptions would be looked for or
  // installed under wrong-cf, which the test later expects not to exist.
  WriteSettings("cf=" + Path("wrong-cf") + "\n");  // beside the executable: must not count
  host::SetChildEnvironment("ORVANE_APPDATA", data.u8string());
  // The variable is set in the environment given to child programs and would reach the runs of
  // later tests. A destructor resets it even when an ASSERT leaves the test early.
  struct Unset {
    ~Unset() { host::SetChildEnvironment("ORVANE_APPDATA", ""); }
  } unset;

  Result where = Run({"where"});
  ASSERT_EQ(where.code, 0) << Text(where);
  EXPECT_NE(where.out.find("data folder       " + data.u8string()), std::string::npos) << where.out;
  EXPECT_NE(where.out.find("(named by the environment variable ORVANE_APPDATA)"), std::string::npos) << where.out;
  EXPECT_NE(where.out.find((data / "conf" / "vorn.ini").u8string() + " (exists)"), std::string::npos) << where.out;
  EXPECT_NE(where.out.find("error log         " + (data / "temp" / "errlog.log").u8string() + " (its folder exists)"),
            std::string::npos)
      << where.out;
  EXPECT_NE(where.out.find("  filecache   77 "), std::string::npos) << where.out;

  // The module finds the description under the cf of that folder's settings file.
  const std::string local = Path("local.bin");
  WriteAll(local, Pattern(300 * 1024, 4));
  const std::string id = Mkdesc({"--from", local, "--piece-size", "64K", "--install"});
  // The install path is the cf folder from the settings, then Kelmar/cf, then the id as the file
  // name.
  EXPECT_TRUE(fs::exists(root_ / "cf" / "Kelmar" / "cf" / id)) << id;
  ASSERT_EQ(Run({"put", id, local}).code, 0);
  Result get = Run({"get", id, Path("back.bin")});
  ASSERT_EQ(get.code, 0) << Text(get);
  EXPECT_EQ(ReadAll(Path("back.bin")), ReadAll(local));
  // Nothing in mkdesc, put or get may have followed the settings file beside the executable.
  EXPECT_FALSE(fs::exists(root_ / "wrong-cf"));

  // A failed open leaves its reason in that folder's error log.
  std::string typo = id;
  typo[1] = typo[1] == 'A' ? 'B' : 'A';
  EXPECT_EQ(Run({"get", typo, Path("nothing.bin")}).code, 1);
  const std::string log = ReadAll(data / "temp" / "errlog.log");
  // The log line has to name the cf root and the settings file it came from, so a reader can tell
  // which of the two files was in force.
  EXPECT_NE(log.find(" -- open " + typo + " failed, err(2): no description file; the root is cf=" + Path("cf") +
                     " from " + (data / "conf" / "vorn.ini").u8string()),
            std::string::npos)
      << log;
}

// Claimed bytes without a file behind them fail verify and name the record and the piece.
TEST_F(ToolTest, VerifyFailsForClaimedBytesThatNoFileHolds) {
  const std::string local = Path("local.bin");
  WriteAll(local, Pattern(2 * 1024 * 1024, 2));
  const std::string id = Mkdesc({"--from", local, "--piece-size", "256K", "--install"});
  ASSERT_EQ(Run({"put", id, local}).code, 0);
  // Writes the description anew under the same id, now claiming all bytes present, in records of
  // 512K. The 2 MiB then have four records, each covering two pieces of 256K. --force is needed
  // because the id is already installed.
  const std::string claiming = Mkdesc({"--id", id, "--from", local, "--piece-size", "256K", "--install", "--force",
                                       "--all-present", "--segment", "512K"});
  ASSERT_EQ(claiming, id);
  // The claims are true at this point, since the first put stored all the pieces.
  EXPECT_EQ(Run({"verify", id}).code, 0);
  // The module skips stretches claimed present; put refuses rather than seem to store.
  Result again = Run({"put", id, local});
  EXPECT_EQ(again.code, 1) << Text(again);
  EXPECT_NE(again.err.find("claims 2097152 of the bytes put would write present"), std::string::npos) << again.err;
  // Piece 5 holds bytes 1310720 to 1572864. Record #2 covers 524288 bytes from 1048576, so its
  // second half, 262144 bytes, loses its file while piece 4 still holds the first half.
  fs::remove(root_ / "p" / "p00005.bin");
  Result r = Run({"verify", id});
  // Exit code 4 stands for damage; a content that is merely not complete gives 3.
  EXPECT_EQ(r.code, 4) << Text(r);
  EXPECT_NE(r.out.find("p00005.bin"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record #2 claims 524288 bytes from 1048576 present; no file holds 262144"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
  // get fails on the same missing piece but ends with 1, as its other failures do.
  Result get = Run({"get", id, Path("back.bin"), "--block", "256K"});
  EXPECT_EQ(get.code, 1);
  EXPECT_NE(get.err.find("orvane: piece file p00005.bin missing in h and p"), std::string::npos) << get.err;
}

TEST_F(ToolTest, HelpForEveryCommandAndOneLineErrors) {
  for (const char* command : {"demo", "mkdesc", "info", "list", "where", "put", "get", "verify", "logd"}) {
    Result r = Run({command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << command << ": " << r.out;
  }
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {{{"frobnicate"}, "frobnicate"},
               {{"info", "not-an-id"}, "is not a content id"},
               {{"mkdesc", "--length", "12Q", "--out", "x"}, "is not a size"},
               {{"get", "--desc", "/no/such/file", "x"}, "no description file at /no/such/file"}};
  for (const Case& c : cases) {
    Result r = Run(c.arguments);
    EXPECT_NE(r.code, 0) << c.arguments[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Text(r);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

TEST_F(ToolTest, DemoStoresAndVerifiesItsSampleContent) {
  // The eight pieces of 64K take 512K of the 6M. The remaining 5.5M need five pieces of 1M and one
  // of half that size, which makes the 14 pieces expected below.
  Result r = Run({"demo", Path("store"), "--size", "6M", "--pieces", "64K*8,1M"});
  ASSERT_EQ(r.code, 0) << Text(r);
  EXPECT_NE(r.out.find("verified     every byte read back is the byte written"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("14 of 14 piece files in the p folder"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(root_ / "store" / "appdata" / "conf" / "vorn.ini"));
  // The next lines work as typed in the shell the demo was started from.
#ifdef _WIN32
  EXPECT_NE(r.out.find("next         cd /"), std::string::npos) << r.out;
  // The Windows build is expected to be run through Wine from a Unix shell, so the suggested
  // command starts with wine and the folder is a path from the root.
  EXPECT_NE(r.out.find("             wine ./orvane.exe info {"), std::string::npos) << r.out;
#else
  EXPECT_NE(r.out.find("next         cd " + Path("store")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("             ./orvane info {"), std::string::npos) << r.out;
#endif
  // The store of the first demo is still there, and a second one must not write into a folder that
  // already has something in it.
  Result again = Run({"demo", Path("store")});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("not empty"), std::string::npos) << again.err;
}

// The log server receives a writable open's configuration lines at the address of the
// logport setting, which tool and module read from the same file; no other run on the
// machine uses it. A port that some other program holds is left for another one.
TEST_F(ToolTest, LogdReceivesTheConfigurationLinesOfAWritableOpen) {
  const std::string id = Mkdesc({"--length", "64K", "--install"});
  const std::string local = Path("small.bin");
  // The file has exactly the 65536 bytes of the content, so put fills it completely.
  WriteAll(local, Pattern(65536, 3));
  const fs::path out = root_ / "logd-out.txt", err = root_ / "logd-err.txt";
  std::string announced, expected;
  std::uint16_t port = 0;
  host::StartedProgram logd;
  // Each attempt writes a new random port to the settings before logd starts, because logd takes
  // its port from there. When the loop ends, the settings still hold the port of the last attempt,
  // and the put below reads the same one.
  for (int attempt = 0; attempt < 10 && announced.find("listening") == std::string::npos; ++attempt) {
    port = PrivateLogPort();
    WriteSettings(BaseSettings(port));
    // logd stops by itself after five seconds, so nothing has to end it, but the put has to run
    // within that time.
    logd = host::StartProgram(Tool(), {"logd", "--seconds", "5"}, {out.u8string(), err.u8string()});
    // Waits up to 100 times 50 ms, five seconds in all, for the first words on the error output.
    for (int i = 0; i < 100 && (announced = ReadAll(err)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A server that could not listen has to be gone before the next attempt, which uses the same
    // two output files.
    if (announced.find("listening") == std::string::npos) host::WaitProgram(logd);
  }
  // If no attempt succeeded the test stops here, since a put would have no server to send its
  // lines to.
  ASSERT_NE(announced.find("listening on 127.0.0.1:" + std::to_string(port) + ", announced as Global\\ovlogserver-" +
                           std::to_string(port)),
            std::string::npos)
      << announced;
  Result put = Run({"put", id, local});
  EXPECT_EQ(put.code, 0) << Text(put);
  // Only once the server has ended are its output files complete, so they are read after this
  // wait.
  EXPECT_EQ(host::WaitProgram(logd), 0);
  const std::string lines = ReadAll(out);
  EXPECT_NE(lines.find("[c:\\temp\\orvane.log] stream starts"), std::string::npos) << lines;
  EXPECT_NE(lines.find("no_buffering: small files"), std::string::npos) << lines;
  EXPECT_NE(lines.find("writethrough: yes"), std::string::npos) << lines;
  // The settings written here have no blockcache line, so 128 M is the size the module takes on
  // its own.
  EXPECT_NE(lines.find("block cache: 128 M"), std::string::npos) << lines;
  EXPECT_NE(ReadAll(err).find("announcement withdrawn"), std::string::npos);
#ifndef _WIN32
  std::error_code ignored;
  // The lock file's name carries the random port, so files would pile up over many runs. The
  // error_code form keeps a file that is already gone from throwing.
  fs::remove("/tmp/ovlogserver-" + std::to_string(port) + ".lock", ignored);
#endif
}

}  // namespace
