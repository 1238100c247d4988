// Reading the settings file: section "NET" of conf\vorn.ini in the host's data folder
// (app_data.h), with the defaults of missing keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/log_port.h"
#include "config/settings.h"

namespace orvane {

// The section of the settings file (conf\vorn.ini in the host's data folder, app_data.h).
extern const char16_t SETTINGS_SECTION[];

// Longest "cf" value kept; a longer one is cut.
constexpr std::size_t DESCRIPTION_ROOT_MAX = 258;

// An integer key, its default when the file lacks it, and what it means to a person.
struct IntegerSetting {
  const char16_t* key;
  std::int32_t fallback;
  const char* meaning;
};

inline constexpr IntegerSetting SPARSE_SETTING{
    u"sparse", 1, "0 never makes new files sparse; 1 pieces of 16 MiB or more when h and p differ; 2+ always"};
inline constexpr IntegerSetting BLOCK_CACHE_SETTING{
    u"blockcache", 128, "write-back pool in MiB (rounded up to 64 MiB, at most 256; 0 disables it)"};
inline constexpr IntegerSetting FILE_CACHE_SETTING{
    u"filecache", 256, "piece files one handle keeps open, for writing and as many again for reading"};
inline constexpr IntegerSetting WRITE_FLAGS_SETTING{
    u"writeflags", 5, "bit 0 unbuffered small files, bit 1 unbuffered big files, bit 2 write-through"};
inline constexpr IntegerSetting SMALL_SIZE_SETTING{u"smallsize", 2048,
                                                   "pieces up to this many KiB are written whole, asynchronously"};
inline constexpr IntegerSetting READ_TIME_SETTING{
    u"read_time", 100, "pause after each read step, percent of its time (100 halves read throughput)"};
inline constexpr IntegerSetting WRITE_TIME_SETTING{
    u"write_time", 100, "pause after each write step, percent of its time (100 halves write throughput)"};
inline constexpr IntegerSetting SYNC_FLUSH_SETTING{
    u"syncflush", 0, "1: flushes and closes also sync the files and folders written, durable once answered 0"};

// Read apart from the others: when the file names no port, the log address in force
// stays as it is (the built-in one in a host; a test process's own in a test).
inline constexpr IntegerSetting LOG_PORT_SETTING{
    u"logport", DEFAULT_LOG_PORT,
    "UDP port of the log server on 127.0.0.1; another port than 61166 has a server name of its own"};

// Every integer key with a plain default, in the order the file is read.
inline constexpr IntegerSetting INTEGER_SETTINGS[] = {
    SPARSE_SETTING,     BLOCK_CACHE_SETTING, FILE_CACHE_SETTING, WRITE_FLAGS_SETTING,
    SMALL_SIZE_SETTING, READ_TIME_SETTING,   WRITE_TIME_SETTING, SYNC_FLUSH_SETTING,
};

// The bytes up to which a piece is written whole, for the smallsize setting as read
// (KiB): at least 8 KiB, at most 65536 KiB.
std::uint32_t SmallFileBytes(std::uint32_t kib);

// The values for a process whose settings file cannot even be located.
void SetNoFileValues(Settings& settings);

// Reads every setting from `file` (keys it lacks take their defaults). 0, or
// NOT_ENOUGH_MEMORY: a value that could not be read must not pass for the default, so
// nothing read is then final. The pool is not set up here: its owner takes
// `blockCacheMiB` afterwards.
std::uint32_t ReadSettingsFile(Settings& settings, const std::u16string& file);

}  // namespace orvane
