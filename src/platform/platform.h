#pragma once

// The thin layer over the operating system. Everything OS-specific the back end needs sits behind
// these functions; each platform implements them in files of its own (platform_posix.cc, ...).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace selvor::platform {

// The per-user application data folder for `app_identifier`; empty when it cannot be determined.
std::optional<std::filesystem::path> app_data_dir(std::string_view app_identifier);

// The user's documents folder, else the home folder, else "." — as UTF-8 text: bytes that are
// not UTF-8 become U+FFFD.
std::string documents_or_home_dir();

// `text`, a path as the page and the settings hold it (UTF-8), as a path for this platform's file
// functions. Use this, never the std::string constructor of std::filesystem::path, which reads
// the bytes in the system's narrow code page on Windows and so garbles letters outside ASCII.
// On Windows, bytes that are not UTF-8 become U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);

// The path separator this platform joins folders with ("/" or "\\").
char path_separator();

// `folder` joined with `name`: the separator is added unless `folder` is empty, already ends in
// "/" or "\\", or (on Windows only) is a bare drive ("D:").
std::string join_path(std::string_view folder, std::string_view name);

// Whether `text` names a folder of this computer by its absolute path: on Windows a drive letter,
// a colon and a separator ("D:\Spiele"), never a network share ("\\server\share"), a device
// path ("\\?\...", "\\.\..."), a bare or drive-relative drive ("D:", "D:Spiele") or a character
// Windows refuses in names; elsewhere a path from "/". Never with a NUL character. Whether the
// folder exists is not asked.
bool is_local_absolute_path(std::string_view text);

// The name of the game executable started by launch_game on this platform.
std::string_view game_executable_name();

// The system's message for an error code, followed by " (os error <code>)".
std::string os_error_text(int code);

// os_error_text of the calling thread's last error (errno / GetLastError).
std::string last_os_error_text();

// os_error_text for a std::error_code coming from <filesystem>.
std::string error_code_text(const std::error_code& code);

// Whether `path` names something whose attributes can be read after following links (a file or a
// folder). Every failure, an invalid path included, counts as absence.
bool path_exists(const std::filesystem::path& path);

// The whole content of `file`, a regular file (file.h). Fails with the system's message.
Result<std::string> read_file(const std::filesystem::path& file);

// Replaces `target` with a file holding exactly `bytes`, so that a reader, a crash or a power loss
// sees either the old or the new content, never a part: a temporary file in the same folder is
// written, flushed to disk and renamed over `target`. Fails with the system's message.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Starts `program` with exactly `args` as its arguments, the launcher's environment, working
// folder and standard handles (no other open file). Does not wait; the child outlives the
// launcher and leaves no zombie. Fails with the system's message (os_error_text form) when the
// program cannot be started: missing, not executable, not a program.
Status start_detached_process(const std::filesystem::path& program,
                              const std::vector<std::string>& args);

// A fresh folder inside the user's temporary folder that only the current user can use.
// Fails with the system's message.
Result<std::filesystem::path> make_private_temp_dir();

// Makes `file` executable by its owner (nothing to do where the platform has no such bit).
Status make_owner_executable(const std::filesystem::path& file);

// Replaces `target` with `source` in one step (rename over).
Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Lets the calling thread run on what other work leaves of the processors: the lowest priority a
// program may give its own thread (Linux lets no unprivileged program raise it again). For work
// nobody waits for yet; whoever comes to wait for it takes the rest on a thread of its own.
void lower_thread_priority();

// Ends the process at once with `code`: no destructors, no flushing beyond stdio and the log
// (core/launcher_log.h), whose last lines are written first.
[[noreturn]] void exit_now(int code);

}  // namespace selvor::platform
