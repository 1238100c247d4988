// The module's path form (UTF-16, backslashes) and the system's (UTF-8, slashes).
#pragma once

#include <cstdint>
#include <string>

namespace orvane::posix {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::u16string& text);

// UTF-8 to UTF-16. Bytes that form no character are taken as Latin-1, so text
// written in a Western code page still reads sensibly.
std::u16string Utf16FromUtf8(const char* bytes, std::size_t count);

// The system path of a module path: every `\` becomes `/`, the text ends at a NUL as
// it would for the Win32 call. 0, or NOT_ENOUGH_MEMORY.
std::uint32_t NativePath(const std::u16string& modulePath, std::string* nativePath);

// The module form of a system path: every `/` becomes `\`.
std::u16string ModulePath(const std::string& nativePath);

// Whether the folder that would hold `nativePath` exists: tells "file not found"
// (2) from "path not found" (3) after ENOENT.
bool ParentFolderExists(const std::string& nativePath);

// ENOENT as 2 or 3 by the parent folder, other errno values through the table.
std::uint32_t PathError(int error, const std::string& nativePath);

}  // namespace orvane::posix
