#pragma once
// Starting other programs: where a program given by its bare name is found, and a process
// start that inherits the standard handles. Both programs start each other this way.
#include <windows.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "win_gui/handle.h"

namespace win {

// The running program's own folder, the Windows system folder, the Windows folder, then
// PATH. The current folder is never searched.
std::optional<std::filesystem::path> find_program(const std::string& name);

struct Started {
    kernel_handle process;
    DWORD pid = 0;
};

// Starts `program` with the command line `command_line` in `working_dir` (the caller's
// folder when empty), inheriting the standard handles and the environment.
std::expected<Started, std::string> start_process(const std::filesystem::path& program, const std::string& command_line,
                                                  const std::string& working_dir);

// Finds `name` as find_program does and starts it without arguments in the running program's
// own folder; both handles are closed at once. Gives the debugging form of the result:
// "Ok(Child { pid: 42 })" or "Err(<the system's message>)".
std::string start_program_by_name(const std::string& name);

}  // namespace win
