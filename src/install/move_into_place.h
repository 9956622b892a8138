#pragma once

#include <filesystem>
#include <vector>

#include "core/result.h"

namespace selvor {

// Moves unpacked files and folders from a staging folder to the same places below the install
// folder, so that an update takes the place of the old files only once all new files exist. Both
// folders lie on one file system: each move is a rename.
class MoveIntoPlace {
 public:
  // `aside_root` receives what the new files replace, at the same relative paths, until the caller
  // deletes it. `journal` is a file beside them that lists the moves while they run, so that a run
  // killed half way can be undone by the next one.
  MoveIntoPlace(std::filesystem::path staged_root, std::filesystem::path install_folder,
                std::filesystem::path aside_root, std::filesystem::path journal);

  // Moves `entries` (paths relative to the staged root, each folder before what it holds). Whatever
  // stands where a new file or folder goes, except a real folder, is moved aside first; a real
  // folder stays and takes the new entries in. At the first failure every move made so far is
  // undone, newest first, the replaced files go back, and the system's message is returned: the
  // install folder is as it was.
  // The journal lists `entries` before the first move and is gone once all are in place or undone.
  Status move(const std::vector<std::filesystem::path>& entries);

  // Undoes the moves of a run that was killed while making them, as `move` undoes its own after a
  // failure: new files that took their places are deleted, the replaced ones go back. Does nothing
  // without a journal. Best effort: a step that fails leaves that one file as it is.
  void undo_interrupted();

 private:
  struct Done {
    std::filesystem::path relative;
    bool replaced;  // something stood there and now lies aside
  };

  Status place(const std::filesystem::path& relative);
  void undo();

  std::filesystem::path staged_root_;
  std::filesystem::path install_folder_;
  std::filesystem::path aside_root_;
  std::filesystem::path journal_;
  std::vector<Done> done_;
};

}  // namespace selvor
