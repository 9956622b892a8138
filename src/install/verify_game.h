#pragma once

#include <cstddef>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor {

// What a check of the installed files found.
struct FileCheckOutcome {
  std::size_t checked = 0;   // files the signed list names
  std::size_t repaired = 0;  // of them, missing or damaged and fetched anew
};

// Reads every file of the installed game and compares it with the signed file list of the version
// installed; the missing and damaged ones are fetched and put in place as a changed-files update
// puts them, with the same progress events. Fails with a German text when the game is not
// installed, when the server offers another version than the installed one or no file list (then
// nothing is checked), or when the repair fails (the installation is then as it was). Honours
// `options.cancelled` as an installation does (answers "Download pausiert"). Blocks.
Result<FileCheckOutcome> verify_game(AppContext& context, const net::TransferOptions& options = {});

}  // namespace selvor
