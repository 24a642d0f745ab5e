// A value or an error text. Every command body and every platform operation returns one;
// no exception crosses a layer boundary.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovelin {

struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  // Anything T can be made from (e.g. a sorted JSON value where an ordered one is kept).
  template <class U>
  requires(!std::is_same_v<std::decay_t<U>, T> && !std::is_same_v<std::decay_t<U>, Error> &&
           !std::is_same_v<std::decay_t<U>, Result> && std::is_constructible_v<T, U&&>)
      Result(U&& value)
      : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  template <class U>
  requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U&&>)
      Result(Result<U>&& other)  // NOLINT
      : data_(other.ok()
                  ? std::variant<T, Error>(std::in_place_index<0>, T(std::move(other).value()))
                  : std::variant<T, Error>(std::in_place_index<1>, std::move(other).take_error())) {
  }

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(data_).message; }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

inline Result<void> ok() {
  return {};
}

}  // namespace tovelin
