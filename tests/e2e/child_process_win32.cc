// The child processes of the end-to-end tests on Windows. Test code only:
// the program itself reaches Windows through src/base/platform_win32.cc.

#include "child_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// The argument as the C runtime of the child splits the command line back
// into arguments: quoted where it is empty or holds white space or a quote,
// with the backslashes before a quote doubled.
std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(2 * backslashes, '\\');
  return text + "\"";
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}

struct Pipe {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
};

// The write end is inherited by the child, the read end stays the parent's.
Pipe make_pipe() {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read_end, &pipe.write_end, &inherited, 0)) return {};
  SetHandleInformation(pipe.read_end, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

void close_handle(HANDLE& handle) {
  if (handle != nullptr) CloseHandle(handle);
  handle = nullptr;
}

void close_fd(int& fd) {
  if (fd >= 0) _close(fd);
  fd = -1;
}

int descriptor_of(HANDLE& handle) {
  if (handle == nullptr) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  handle = nullptr;
  return fd;
}

// Reads |fd| to its end into |sink| and closes it.
void drain(int& fd, std::string& sink) {
  char buffer[1 << 16];
  for (;;) {
    const int got = _read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    sink.append(buffer, static_cast<std::size_t>(got));
  }
  close_fd(fd);
}

HANDLE inherited_file(const std::wstring& name, DWORD access) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// A named pipe of its own, its server end the parent's read end and its
// client end, inherited by the child, the write end.
Pipe make_named_pipe() {
  static std::atomic<unsigned> made{0};
  const std::wstring name = L"\\\\.\\pipe\\quarn-e2e-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(made++);
  Pipe pipe;
  const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return pipe;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE client =
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    CloseHandle(server);
    return pipe;
  }
  pipe.read_end = server;
  pipe.write_end = client;
  return pipe;
}

// The read end is inherited by the child, the write end stays the parent's.
Pipe make_input_pipe() {
  Pipe pipe = make_pipe();
  if (pipe.read_end == nullptr) return pipe;
  SetHandleInformation(pipe.read_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(pipe.write_end, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Writes |bytes| into |handle| and closes it; a child that stopped
// reading ends the writing.
void feed(HANDLE handle, const std::string& bytes) {
  std::size_t fed = 0;
  while (fed < bytes.size()) {
    const std::size_t left = bytes.size() - fed;
    const DWORD piece = left < (1u << 20) ? static_cast<DWORD>(left) : 1u << 20;
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data() + fed, piece, &put, nullptr)) {
      break;
    }
    fed += put;
  }
  CloseHandle(handle);
}

}  // namespace

// A status of -1 stands for a child that never started.
bool ChildResult::exited() const { return wait_status != -1; }
int ChildResult::exit_status() const { return wait_status; }
bool ChildResult::signaled() const { return false; }
int ChildResult::signal_number() const { return 0; }

RunningChild::RunningChild(const ChildOptions& options) {
  std::vector<std::string> words;
  if (options.wrapped) words = wrapper_words();
  words.push_back(options.program);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::string command_line;
  for (const std::string& word : words) {
    if (!command_line.empty()) command_line += ' ';
    command_line += quoted(word);
  }
  std::wstring wide_command_line = widen(command_line);
  const std::wstring directory = widen(options.directory);

  Pipe input;
  Pipe output;
  Pipe error;
  HANDLE input_handle = nullptr;
  switch (options.input) {
    case InputSetup::kNull:
      input_handle = inherited_file(L"NUL", GENERIC_READ);
      break;
    case InputSetup::kFile:
      input_handle = inherited_file(widen(options.input_path), GENERIC_READ);
      break;
    case InputSetup::kPipe:
      input = make_input_pipe();
      input_handle = input.read_end;
      break;
    case InputSetup::kClosed:
      break;
  }
  // The console's screen buffer, as the child's own console shows it.
  HANDLE console = nullptr;
  if (options.output == StreamSetup::kConsole || options.error == StreamSetup::kConsole) {
    console = inherited_file(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  }
  const bool output_pipe =
      options.output == StreamSetup::kPipe || options.error == StreamSetup::kMerged;
  if (options.output == StreamSetup::kNamedPipe) {
    output = make_named_pipe();
  } else if (output_pipe) {
    output = make_pipe();
  }
  if (options.error == StreamSetup::kPipe) error = make_pipe();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_handle;
  startup.hStdOutput = options.output == StreamSetup::kPipe ||
                               options.output == StreamSetup::kNamedPipe
                           ? output.write_end
                       : options.output == StreamSetup::kConsole ? console
                                                                 : nullptr;
  startup.hStdError = options.error == StreamSetup::kPipe      ? error.write_end
                      : options.error == StreamSetup::kMerged  ? output.write_end
                      : options.error == StreamSetup::kConsole ? console
                                                               : nullptr;
  PROCESS_INFORMATION process{};
  // Under wine on a loaded machine a start can fail for a moment; a test
  // should not fail for that, so a few more tries follow, a little apart.
  bool started = false;
  for (int attempt = 0; !started && !wide_command_line.empty() && attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(100u << attempt);
    started = CreateProcessW(nullptr, wide_command_line.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                             &process) != 0;
  }
  close_handle(input_handle);
  close_handle(console);
  close_handle(output.write_end);
  close_handle(error.write_end);
  output_fd_ = descriptor_of(output.read_end);
  error_fd_ = descriptor_of(error.read_end);
  if (!started) {
    close_handle(input.write_end);
    close_fd(output_fd_);
    close_fd(error_fd_);
    return;
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  if (input.write_end != nullptr) {
    feeder_ = std::thread(feed, input.write_end, options.input_bytes);
    input.write_end = nullptr;
  }
}

RunningChild::~RunningChild() {
  close_fd(output_fd_);
  close_fd(error_fd_);
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
  // The child's end of the pipe has gone with it, so the feeder ends.
  if (feeder_.joinable()) feeder_.join();
}

void RunningChild::close_output() { close_fd(output_fd_); }

bool RunningChild::disconnect_output() {
  if (output_fd_ < 0) return false;
  return DisconnectNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(output_fd_))) != 0;
}

ChildResult RunningChild::finish() {
  ChildResult result;
  result.wait_status = -1;
  // Both pipes at once: a child that fills one while the parent waits on
  // the other would never end.
  std::thread error_reader;
  if (error_fd_ >= 0) error_reader = std::thread([this, &result] { drain(error_fd_, result.error); });
  if (output_fd_ >= 0) drain(output_fd_, result.output);
  if (error_reader.joinable()) error_reader.join();
  if (feeder_.joinable()) feeder_.join();
  if (process_ != nullptr) {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process_, &code)) result.wait_status = static_cast<int>(code);
    CloseHandle(process_);
    process_ = nullptr;
  }
  return result;
}

ChildResult run_child(const ChildOptions& options) { return RunningChild(options).finish(); }
