#pragma once

#include <chrono>
#include <cstdint>

#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor::net {

// When a download (a whole file or a range of one) asks again after a failed attempt: only for a
// transfer that broke off after bringing bytes, since a server that cannot be reached or refuses
// will answer the next attempt no differently; at most `retries` times, after pauses of 1, 2, 4,
// ... times TransferOptions::retry_pause; never once the work is no longer wanted.
class RetryPolicy {
 public:
  RetryPolicy(int retries, const TransferOptions& options);

  // Whether the attempt that failed with `failure` after bringing `new_bytes` gets another.
  bool allows_another(const Error& failure, std::uint64_t new_bytes) const;

  // The factor of the next pause (1, 2, 4, ...), for a status line that counts the seconds.
  int next_pause_factor() const { return 1 << done_; }

  // Counts the retry and waits its pause. The wait ends early when the work is cancelled.
  void wait_before_next();

  int retries_done() const { return done_; }
  int retries() const { return retries_; }

 private:
  int retries_;
  const TransferOptions& options_;
  int done_ = 0;
};

}  // namespace selvor::net
