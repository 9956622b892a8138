#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_context.h"

namespace selvor::test {

// A fresh, empty folder under the system's temporary folder, removed again at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RecordedEvent {
  std::string name;
  Json payload;
};

// An application context for tests: a private data folder, recorded events, and end_process()
// turned into an exception so a test can see that the command wanted to end the process.
class TestContext final : public AppContext {
 public:
  struct ProcessEnded {
    int code;
  };

  TestContext() = default;
  explicit TestContext(BuildSettings settings) : settings_(std::move(settings)) {}

  const std::filesystem::path& app_data_dir() const override { return app_data_; }
  void emit(std::string_view event, const Json& payload) override {
    const std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  const BuildSettings& build_settings() const override { return settings_; }
  [[noreturn]] void end_process(int code) override { throw ProcessEnded{code}; }

  std::vector<RecordedEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  BuildSettings& mutable_settings() { return settings_; }

 private:
  TempDir data_;
  std::filesystem::path app_data_ = data_.path() / "app";
  BuildSettings settings_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace selvor::test
