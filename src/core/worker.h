#pragma once

#include <exception>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/result.h"

namespace selvor {

// Runs blocking `work` (which returns a Result) on a worker thread of its own and waits for it.
// Anything escaping the worker becomes `failure_prefix` followed by its description, so the caller
// still gets exactly one answer.
template <class Work>
auto run_on_worker(Work work, std::string_view failure_prefix) -> decltype(work()) {
  try {
    auto future = std::async(std::launch::async, std::move(work));
    return future.get();
  } catch (const std::exception& error) {
    return fail(failure_prefix, error.what());
  } catch (...) {
    return fail(failure_prefix, "unbekannter Fehler im Arbeits-Thread");
  }
}

}  // namespace selvor
