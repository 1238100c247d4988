/*
 * Starts child programs and collects their exit codes, over CreateProcessW on Windows and
 * posix_spawn elsewhere, behind the same functions. StartProgram returns a StartedProgram that
 * stands for the child until WaitProgram collects it; a process of -1 means there is nothing to
 * wait for, which is how a failed start reaches the caller. SetChildEnvironment changes this
 * process's own environment, so it has to run before the StartProgram it is meant for.
 */
#include "process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;
#endif

namespace host {

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& text) {
  // The conversion call treats a zero length as an error, so empty text returns early. Below, the
  // first call measures and the second converts; the explicit length keeps a terminator out of n.
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Quoted so that the C run-time's argument splitting gives the word back unchanged.
std::wstring Quoted(const std::wstring& word) {
  // An empty word still needs quotes, or it would vanish from the command line.
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    // Backslashes are held back until the next character shows what they mean. Before a quote each
    // is doubled and one more escapes the quote, so one backslash and a quote become three
    // backslashes and a quote; before other characters they stay as they are.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE OpenOutput(const std::string& file) {
  if (file.empty()) return INVALID_HANDLE_VALUE;
  // The TRUE makes the handle inheritable; without it the child could not use the file as its
  // output.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Wide(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::string ExecutablePath() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Narrow(std::wstring(path, n));
}

StartedProgram StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const ProgramOutput& output) {
  StartedProgram started;
  std::wstring command = Quoted(Wide(path));
  for (const std::string& argument : arguments) command += L" " + Quoted(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE out = OpenOutput(output.stdoutFile), err = OpenOutput(output.stderrFile);
  const bool redirect = out != INVALID_HANDLE_VALUE || err != INVALID_HANDLE_VALUE;
  if (redirect) {
    // This flag replaces all three standard handles at once, so those not redirected must be
    // filled in with this process's own.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out != INVALID_HANDLE_VALUE ? out : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = err != INVALID_HANDLE_VALUE ? err : GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process{};
  std::wstring exe = Wide(path);
  // CreateProcessW may write into the command line, hence the modifiable buffer.
  if (CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, redirect ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    started.process = reinterpret_cast<std::intptr_t>(process.hProcess);
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  return started;
}

int WaitProgram(StartedProgram& program) {
  if (program.process == -1) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(program.process);
  // Cleared before the wait, so a second call returns -1 instead of using a closed handle.
  program.process = -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(process);
  return static_cast<int>(code);
}

void SetChildEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

#else

std::string ExecutablePath() {
  char path[4096] = {};
  // readlink adds no terminator; its count sets the length, and a failure gives an empty path.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

StartedProgram StartProgram(const std::string& path, const std::vector<std::string>& arguments,
                            const ProgramOutput& output) {
  StartedProgram started;
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, output.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!output.stderrFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, output.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  if (posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) started.process = child;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

int WaitProgram(StartedProgram& program) {
  if (program.process == -1) return -1;
  const auto child = static_cast<pid_t>(program.process);
  program.process = -1;
  int status = 0;
  // A signal can interrupt the wait, which is then repeated; other errors give -1.
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SetChildEnvironment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

#endif

std::string ExecutableFolder() {
  std::string path = ExecutablePath();
  // Without a separator npos + 1 wraps to 0 and the result is empty; "/opt/kit/tool" gives
  // "/opt/kit/".
  return path.substr(0, path.find_last_of("\\/") + 1);
}

}  // namespace host
