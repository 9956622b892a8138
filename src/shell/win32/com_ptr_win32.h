#pragma once

#include <unknwn.h>

#include <utility>

namespace selvor::shell {

// One counted reference to a COM object, given back when the pointer goes. Copies count a
// reference of their own; moves pass it on.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;

  // Takes over the reference the caller holds: what a COM function hands out through an out
  // parameter or a factory returns.
  static ComPtr adopt(Interface* object) {
    ComPtr owned;
    owned.object_ = object;
    return owned;
  }
  // Counts a reference of its own to an object only lent to the caller, such as a callback's
  // argument.
  static ComPtr share(Interface* object) {
    if (object != nullptr) object->AddRef();
    return adopt(object);
  }

  ComPtr(const ComPtr& other) : ComPtr(share(other.object_)) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Where a COM function writes the reference it hands out; whatever was held before is given
  // back first.
  Interface** put() {
    reset();
    return &object_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  // The same object under another of its interfaces; empty when it has no such interface.
  template <class Other>
  ComPtr<Other> query(REFIID iid) const {
    ComPtr<Other> other;
    if (object_ != nullptr) object_->QueryInterface(iid, other.put_void());
    return other;
  }

  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }

 private:
  Interface* object_ = nullptr;
};

}  // namespace selvor::shell
