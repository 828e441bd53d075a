// Errors travel as values carrying their display text; nothing throws across
// a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tolvane::platform {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;

inline Status ok_status() { return Unit{}; }
inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace tolvane::platform

// TVN_TRY(expression): the value of a Result-valued expression, or, when it
// failed, returns its error from the enclosing function (whose Result takes
// an Error). A statement expression, which GCC and Clang both accept.
#define TVN_TRY(expression)                                  \
  ({                                                         \
    auto tvn_try_result_ = (expression);                     \
    if (!tvn_try_result_) return tvn_try_result_.error();    \
    std::move(tvn_try_result_).value();                      \
  })
