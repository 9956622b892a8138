#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace selvor::net {

// The standard reason phrase of an HTTP status code; empty for a code that has none.
std::string_view reason_phrase(long status);

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);

// Downloads accept 200–299 only; anything else fails as "Server-Fehler: " + status_text.
Status require_success_status(long status);

// Whether `error` is the server's word that the file does not exist (404 Not Found, 410 Gone), as
// opposed to a server that could not be reached or failed otherwise.
bool names_missing_file(const Error& error);

}  // namespace selvor::net
