// The one family of owning handles for C resources: Handle has one owner and releases once;
// Shared is a counted reference (copying takes a reference of its own). The aliases for each
// library live beside this file (glib_handles.hpp, curl_handles.hpp); a one-off resource
// names its own alias of Handle where it is used.
#pragma once

#include <cstdlib>
#include <type_traits>
#include <utility>

namespace tovelin {

template <class T, auto Release>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T value) : value_(value) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, T{})) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, T{});
    }
    return *this;
  }

  T get() const { return value_; }
  T operator->() const requires std::is_pointer_v<T> { return value_; }
  auto& operator*() const requires std::is_pointer_v<T> { return *value_; }
  T release() { return std::exchange(value_, T{}); }
  explicit operator bool() const { return value_ != T{}; }
  void reset(T value = T{}) {
    if (value_ != T{}) Release(value_);
    value_ = value;
  }
  // The slot for a C out-parameter (`GError**`, `gchar**`); what was held is released first.
  T* out() {
    reset();
    return &value_;
  }

 private:
  T value_{};
};

template <class T, auto Ref, auto Unref>
class Shared {
 public:
  Shared() = default;
  // Takes over a reference the caller owns (a "transfer full" value).
  static Shared adopt(T value) {
    Shared shared;
    shared.value_ = value;
    return shared;
  }
  // Takes a reference of its own (a "transfer none" value).
  static Shared retain(T value) {
    if (value != T{}) Ref(value);
    return adopt(value);
  }
  ~Shared() { reset(); }
  Shared(const Shared& other) : value_(other.value_) {
    if (value_ != T{}) Ref(value_);
  }
  Shared& operator=(const Shared& other) {
    Shared copy(other);
    std::swap(value_, copy.value_);
    return *this;
  }
  Shared(Shared&& other) noexcept : value_(std::exchange(other.value_, T{})) {}
  Shared& operator=(Shared&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, T{});
    }
    return *this;
  }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != T{}; }
  // Hands the reference over to the caller.
  T release() { return std::exchange(value_, T{}); }
  void reset() {
    if (value_ != T{}) Unref(std::exchange(value_, T{}));
  }

 private:
  T value_{};
};

inline void free_memory(void* block) {
  std::free(block);
}

// A block the C library allocated with malloc (xcb replies and errors).
template <class T>
using MallocPtr = Handle<T*, free_memory>;

}  // namespace tovelin
