#pragma once

// The Windows tests' view of recording_program.cc: where it is, how it is told where to report,
// and its reports.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace selvor::test {

struct Recording {
  std::string command_line;    // exactly as the program received it
  std::string working_folder;  // its current folder at start
  std::string mark;            // its SELVOR_TEST_MARK
};

// Copies the recording program to `target`, e.g. a game folder's SelvorLite.exe.
void copy_recording_program(const std::filesystem::path& target);

// While it lives, recording programs started by this process report into `folder` and see
// `mark` as their SELVOR_TEST_MARK (and wait `delay_ms` before reporting).
class RecordingEnvironment {
 public:
  RecordingEnvironment(const std::filesystem::path& folder, const std::string& mark,
                       unsigned delay_ms = 0);
  ~RecordingEnvironment();
  RecordingEnvironment(const RecordingEnvironment&) = delete;
  RecordingEnvironment& operator=(const RecordingEnvironment&) = delete;
};

// The complete reports in `folder`, waiting (at most about ten seconds) until there are `count`
// and then until the programs that wrote them have ended.
std::vector<Recording> wait_for_recordings(const std::filesystem::path& folder, std::size_t count);

}  // namespace selvor::test
