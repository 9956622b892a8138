#include "shell/win32/desktop_win32.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <utility>

#include "platform/platform.h"
#include "platform/utf16_win32.h"
#include "shell/win32/com_ptr_win32.h"

namespace selvor::shell {
namespace {

// Shows the dialog and waits for the user; the chosen folder, or nothing for every other answer.
std::optional<std::string> ask_for_folder(HWND window, const std::string& title,
                                          const std::optional<std::filesystem::path>& start) {
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, dialog.put_void()))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (!title.empty()) dialog->SetTitle(platform::to_utf16(title).c_str());
  // The accepting button speaks German like the rest of the launcher.
  dialog->SetOkButtonLabel(L"Ausw\u00e4hlen");
  if (start) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(start->c_str(), nullptr, IID_IShellItem,
                                              folder.put_void()))) {
      dialog->SetFolder(folder.get());
    }
  }
  if (dialog->Show(window) != S_OK) return std::nullopt;  // cancelled, closed, failed
  ComPtr<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put()))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  std::string text = platform::to_utf8(path);
  CoTaskMemFree(path);
  return text;
}

}  // namespace

void Win32Desktop::choose_folder(const std::string& title,
                                 const std::optional<std::filesystem::path>& start,
                                 FolderChosen done) {
  // The dialog's own modal loop keeps the window and the posted work of other threads going.
  done(ask_for_folder(window_, title, start));
}

Status Win32Desktop::open_externally(const std::string& uri) {
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      window_, L"open", platform::to_utf16(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values up to 32 are errors; most of them are system error codes.
  if (result > 32) return {};
  return Error{"failed to open " + uri + ": " + platform::os_error_text(static_cast<int>(result))};
}

}  // namespace selvor::shell
