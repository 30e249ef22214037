#pragma once
// Failures are values: an operation whose failure the caller reports or acts on returns
// its result together with an Error. An empty text means success.
#include <string>
#include <utility>

namespace base {

struct Error {
  std::string text;
  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  explicit operator bool() const { return !text.empty(); }
  const std::string& message() const { return text; }
};

template <class T>
struct Result {
  T value{};
  Error err;
  bool ok() const { return !err; }
  static Result fail(std::string text) { return Result{T{}, Error(std::move(text))}; }
};

}  // namespace base
