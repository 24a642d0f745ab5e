// One owning handle for every C resource (curl handles, xcb replies, GObjects).
#pragma once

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
  T release() { return std::exchange(value_, T{}); }
  explicit operator bool() const { return value_ != T{}; }
  void reset(T value = T{}) {
    if (value_ != T{}) Release(value_);
    value_ = value;
  }

 private:
  T value_{};
};

}  // namespace tovelin
