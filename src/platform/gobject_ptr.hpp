// Owning reference to a GObject (or any type with ref/unref functions).
#pragma once

#include <glib-object.h>

#include <utility>

namespace tovelin::platform {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr ptr;
    ptr.object_ = object;
    return ptr;
  }
  // Adds a reference of our own (a "transfer none" value).
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  ~GObjectPtr() { reset(); }
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr& operator=(const GObjectPtr& other) {
    if (this != &other) {
      GObjectPtr copy(other);
      std::swap(object_, copy.object_);
    }
    return *this;
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  T* object_ = nullptr;
};

}  // namespace tovelin::platform
