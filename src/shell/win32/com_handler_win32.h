#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include "shell/win32/com_ptr_win32.h"

namespace selvor::shell {

// WebView2 reports every result and event to a small COM object of an interface with one method,
// Invoke(a, b). ComHandler<Interface, iid> is that object for any such interface, calling a
// function. The interfaces carry no identifier the compiler knows under MinGW, so it is given.
template <class Interface, const IID& kIid, class Method = decltype(&Interface::Invoke)>
class ComHandler;

// COM interfaces have no virtual destructor by design; a handler deletes only itself, as the
// final class it is, when its last reference goes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, const IID& kIid, class First, class Second>
class ComHandler<Interface, kIid, HRESULT (Interface::*)(First, Second)> final : public Interface {
 public:
  using Function = std::function<HRESULT(First, Second)>;

  // A new handler, held by the caller until it has handed the handler over (WebView2 keeps
  // references of its own).
  static ComPtr<Interface> make(Function function) {
    return ComPtr<Interface>::adopt(new ComHandler(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
    return function_(first, second);
  }

 private:
  explicit ComHandler(Function function) : function_(std::move(function)) {}
  ~ComHandler() = default;

  Function function_;
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

}  // namespace selvor::shell
