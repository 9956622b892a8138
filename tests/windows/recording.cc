/*
 * Starts and observes the recording program through the environment and a report folder.
 * RecordingEnvironment sets process-wide variables that programs inherit when started, so it must
 * exist before the start. wait_for_recordings then polls the folder, parses each finished report
 * and waits for its writer to end.
 */
#include "tests/windows/recording.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace selvor::test {
namespace {

void set_variable(const wchar_t* name, const std::wstring& value) {
  // A null value deletes the variable, so an empty text means "not set".
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

Recording read_recording(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  Recording recording;
  // The order of the three reads is the report's line order; a missing line leaves its field
  // empty.
  std::getline(in, recording.command_line);
  std::getline(in, recording.working_folder);
  std::getline(in, recording.mark);
  return recording;
}

}  // namespace

void copy_recording_program(const std::filesystem::path& target) {
  std::filesystem::copy_file(SELVOR_RECORDING_PROGRAM, target,
                             std::filesystem::copy_options::overwrite_existing);
}

RecordingEnvironment::RecordingEnvironment(const std::filesystem::path& folder,
                                           const std::string& mark, unsigned delay_ms) {
  set_variable(L"SELVOR_TEST_REPORTS", folder.native());
  set_variable(L"SELVOR_TEST_MARK",
               std::filesystem::path(std::u8string(mark.begin(), mark.end())).native());
  set_variable(L"SELVOR_TEST_DELAY_MS", delay_ms == 0 ? L"" : std::to_wstring(delay_ms));
}

RecordingEnvironment::~RecordingEnvironment() {
  // The variables are removed, not restored, so the end of one object also clears the settings of
  // another still alive.
  for (const wchar_t* name :
       {L"SELVOR_TEST_REPORTS", L"SELVOR_TEST_MARK", L"SELVOR_TEST_DELAY_MS"}) {
    set_variable(name, L"");
  }
}

std::vector<Recording> wait_for_recordings(const std::filesystem::path& folder, std::size_t count) {
  std::vector<Recording> recordings;
  // 1000 waits of 10 ms make the ten seconds. On timeout the result is shorter than count, so
  // callers check its size.
  for (int attempt = 0; attempt < 1000 && recordings.size() < count; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Each pass reads the folder afresh; without this, earlier reports would be counted twice.
    recordings.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".txt") recordings.push_back(read_recording(entry.path()));
    }
  }
  // The programs have written their reports; wait until they are gone too, so that their files
  // (a running program cannot be deleted) are free for what the test does next.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".txt") continue;
    // The file is named after its writer's process id: "1234.txt" gives 1234.
    const DWORD process_id = std::stoul(entry.path().stem().string());
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr) continue;  // already gone
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
  return recordings;
}

}  // namespace selvor::test
