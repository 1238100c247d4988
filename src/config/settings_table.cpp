// The table of settings: each key once, with its defaults, its rule and its meaning.
#include "config/settings_table.h"

#include <algorithm>

#include "config/log_port.h"
#include "os/utf8.h"

namespace orvane {

namespace {

// Longest cf value kept; a longer one is cut.
constexpr std::size_t DESCRIPTION_ROOT_MAX = 258;
constexpr std::uint64_t SMALL_SIZE_MAX_KIB = 65536;

std::string Number(std::int64_t value) { return std::to_string(value); }
// A field kept unsigned is shown as the signed value the file gave.
std::string Signed(std::uint32_t value) { return Number(static_cast<std::int32_t>(value)); }

}  // namespace

std::size_t PoolBytesFor(std::int32_t blockCacheMiB) {
  std::uint64_t bytes = std::uint64_t(static_cast<std::uint32_t>(blockCacheMiB)) << 20;
  bytes = (bytes + POOL_STEP_BYTES - 1) / POOL_STEP_BYTES * POOL_STEP_BYTES;
  return static_cast<std::size_t>(bytes > POOL_MOST_BYTES ? POOL_MOST_BYTES : bytes);
}

std::uint32_t SmallFileBytes(std::uint32_t kib) {
  std::uint64_t value = std::max<std::uint64_t>(kib, 8);
  return static_cast<std::uint32_t>(std::min(value, SMALL_SIZE_MAX_KIB) * 1024);
}

// clang-format off
const SettingRow SETTINGS_TABLE[] = {
    {u"cf", SettingKind::TEXT, 0, DESCRIPTION_ROOT_MAX + 1,
     "empty", "empty", "at most 258 characters; a longer value is cut",
     "base of description files (empty: the common application-data folder)", nullptr,
     [](Settings& s, std::int32_t, const std::u16string& text) {
       s.descriptionRoot = text.substr(0, DESCRIPTION_ROOT_MAX);
       return !text.empty();
     },
     [](Settings& s) { s.descriptionRoot.clear(); },
     [](const Settings& s) {
       std::string out;
       AppendUtf16AsUtf8(out, s.descriptionRoot.data(), s.descriptionRoot.size());
       return out;
     }},
    {u"sparse", SettingKind::NUMBER, 1, 0,
     "1", "0", "as read",
     "0 never makes new files sparse; 1 pieces of 16 MiB or more when h and p differ; 2+ always", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) { s.sparse = n; return true; },
     [](Settings& s) { s.sparse = 0; },
     [](const Settings& s) { return Number(s.sparse); }},
    {u"blockcache", SettingKind::NUMBER, 128, 0,
     "128", "0", "kept as read (and so logged); the pool takes it up to whole 64 MiB, at most 256 MiB",
     "write-back pool in MiB (rounded up to 64 MiB, at most 256; 0 disables it)", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) { s.blockCacheMiB = n; return true; },
     [](Settings& s) { s.blockCacheMiB = 0; },
     [](const Settings& s) { return Number(PoolBytesFor(s.blockCacheMiB) >> 20); }},
    {u"filecache", SettingKind::NUMBER, 256, 0,
     "256", "512", "as read; a negative value keeps no read files",
     "piece files one handle keeps open, for writing and as many again for reading", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) { s.fileCacheLimit = n; return true; },
     [](Settings& s) { s.fileCacheLimit = FILE_CACHE_WITHOUT_FILE; },
     [](const Settings& s) { return Number(s.fileCacheLimit); }},
    {u"writeflags", SettingKind::NUMBER, 5, 0,
     "5", "5", "as read; other bits mean nothing",
     "bit 0 unbuffered small files, bit 1 unbuffered big files, bit 2 write-through", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) {
       s.writeFlags = static_cast<std::uint32_t>(n);
       return true;
     },
     [](Settings& s) { s.writeFlags = 5; },
     [](const Settings& s) { return Signed(s.writeFlags); }},
    {u"smallsize", SettingKind::NUMBER, 2048, 0,
     "2048", "0", "KiB, taken as at least 8 and at most 65536; without a settings file no piece is written whole",
     "pieces up to this many KiB are written whole, asynchronously", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) {
       s.smallFileBytes = SmallFileBytes(static_cast<std::uint32_t>(n));
       return true;
     },
     [](Settings& s) { s.smallFileBytes = 0; },
     [](const Settings& s) { return Number(s.smallFileBytes / 1024); }},
    {u"read_time", SettingKind::NUMBER, 100, 0,
     "100", "0", "percent, as read; 0 pauses never",
     "pause after each read step, percent of its time (100 halves read throughput)", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) {
       s.readThrottle = static_cast<std::uint32_t>(n);
       return true;
     },
     [](Settings& s) { s.readThrottle = 0; },
     [](const Settings& s) { return Signed(s.readThrottle); }},
    {u"write_time", SettingKind::NUMBER, 100, 0,
     "100", "0", "percent, as read; 0 pauses never",
     "pause after each write step, percent of its time (100 halves write throughput)", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) {
       s.writeThrottle = static_cast<std::uint32_t>(n);
       return true;
     },
     [](Settings& s) { s.writeThrottle = 0; },
     [](const Settings& s) { return Signed(s.writeThrottle); }},
    {u"syncflush", SettingKind::NUMBER, 0, 0,
     "0", "0", "as read; any value but 0 syncs",
     "1: flushes and closes also sync the files and folders written, durable once answered 0", nullptr,
     [](Settings& s, std::int32_t n, const std::u16string&) {
       s.syncFlush = static_cast<std::uint32_t>(n);
       return true;
     },
     [](Settings& s) { s.syncFlush = 0; },
     [](const Settings& s) { return Signed(s.syncFlush); }},
    // Where the file names no port, the log address in force stays as it is (the built-in
    // one in a host; a test process's own in a test), so the reader's fallback is 0.
    {u"logport", SettingKind::NUMBER, 0, 0,
     "61166", "61166", "1 to 65535; another value counts as missing",
     "UDP port of the log server on 127.0.0.1; another port than 61166 has a server name of its own",
     "the file's value is no port, so the default is in force",
     [](Settings& s, std::int32_t n, const std::u16string&) {
       s.logPort = LogPortFromSetting(static_cast<std::uint32_t>(n));
       return s.logPort != 0;
     },
     [](Settings& s) { s.logPort = 0; },
     [](const Settings& s) { return Number(s.logPort != 0 ? s.logPort : DEFAULT_LOG_PORT); }},
    {u"desckey", SettingKind::TEXT, 0, 64,
     "4B656C6D61724346", "4B656C6D61724346", "16 hexadecimal digits, first byte first; anything else counts as missing",
     "RC4 key of enciphered description texts, shown as a fingerprint",
     "the file's value is not 16 hexadecimal digits, so the default is in force",
     [](Settings& s, std::int32_t, const std::u16string& text) {
       if (ParseDescriptionKey(text, &s.descriptionKey)) return true;
       s.descriptionKey = DEFAULT_DESCRIPTION_KEY;
       return false;
     },
     [](Settings& s) { s.descriptionKey = DEFAULT_DESCRIPTION_KEY; },
     [](const Settings& s) { return KeyFingerprint(s.descriptionKey); }},
};
// clang-format on

const std::size_t SETTINGS_TABLE_SIZE = sizeof SETTINGS_TABLE / sizeof SETTINGS_TABLE[0];

}  // namespace orvane
