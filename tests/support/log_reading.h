#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/log_file.h"

namespace selvor::test {

// The lines of one log file, in order; none when it is missing.
inline std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line the log in `folder` holds, the older file's first.
inline std::vector<std::string> log_lines(const std::filesystem::path& folder) {
  std::vector<std::string> lines = lines_of(folder / platform::kOlderLogFileName);
  for (std::string& line : lines_of(folder / platform::kLogFileName)) {
    lines.push_back(std::move(line));
  }
  return lines;
}

// The lines of `area` ("net", "command", ...), each without its time and area.
inline std::vector<std::string> log_texts(const std::filesystem::path& folder,
                                          const std::string& area) {
  std::vector<std::string> texts;
  for (const std::string& line : log_lines(folder)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line.compare(space + 1, area.size() + 1, area + " ") != 0) {
      continue;
    }
    texts.push_back(line.substr(space + area.size() + 2));
  }
  return texts;
}

}  // namespace selvor::test
