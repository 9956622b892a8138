#pragma once

#include <string>
#include <utility>
#include <variant>

namespace selvor {

// What kind of failure an error is, for the code that acts on it; the text is for the player.
enum class ErrorKind {
  kOther,         // anything not listed below: a file, the disk, an archive, a signature
  kUnreachable,   // no answer from the server: its name, the connection, TLS, the request
  kBrokeOff,      // the server's answer broke off, stalled or ended early after its head
  kServerStatus,  // the server answered with an error status (Error::http_status)
  kCancelled,     // the player paused the work
};

// A failure carries exactly one text: the German error text a command answers with, or an
// underlying description that a caller prefixes.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::kOther;
  // The HTTP status of a kServerStatus failure; 0 otherwise. Lets a caller tell "the server has no
  // such file" from "the server could not be reached".
  long http_status = 0;
};

// Either a value or one error text. Commands return these so that "exactly one answer per call"
// is decided by the type, not by discipline.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).text; }
  // Passes this failure on unchanged, whatever the caller's value type:
  // `if (!file) return file.failure();`
  const Error& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.text; }
  const Error& failure() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

// Prefixes an underlying description: "Download-Fehler: " + "Connection reset".
inline Error fail(std::string_view prefix, std::string_view description,
                  ErrorKind kind = ErrorKind::kOther) {
  std::string text(prefix);
  text += description;
  return Error{std::move(text), kind};
}

}  // namespace selvor
