// Expected<T>: a value or an error. std::expected where the standard library has it; a
// small stand-in with the same surface where it does not (clang 14 on libstdc++ 12, which
// the fuzzers and clang-tidy use), so the whole program builds with both compilers.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

namespace pultwacht {
// Here value() on an error throws std::bad_expected_access, while the class further down aborts;
// code that must behave alike in both builds tests the result first.
template <class T, class E>
using BasicExpected = std::expected<T, E>;
template <class E>
using BasicUnexpected = std::unexpected<E>;
}  // namespace pultwacht

#else
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace pultwacht {

template <class E>
class BasicUnexpected {
 public:
  // Explicit, so a plain E never turns into a failure by accident; the caller has to wrap it.
  explicit BasicUnexpected(E e) : e_(std::move(e)) {}
  const E& error() const& { return e_; }
  E& error() & { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_;
};

// Keeps the converting constructor of BasicExpected away from a BasicUnexpected. Without it, a T
// that can be built from anything would swallow the error and the result would count as a success.
template <class T>
struct IsUnexpected : std::false_type {};
template <class E>
struct IsUnexpected<BasicUnexpected<E> > : std::true_type {};

template <class T, class E>
class BasicExpected {
 public:
  using value_type = T;
  using error_type = E;

  // Starts as a success holding a value-initialised T: for T = int that is 0, not an error.
  BasicExpected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  // clang-tidy 14 does not read the requires-clause, which keeps copies and moves away.
  // NOLINTBEGIN(bugprone-forwarding-reference-overload)
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, BasicExpected> &&
           !IsUnexpected<std::remove_cvref_t<U> >::value) BasicExpected(U&& u)
      : v_(std::in_place_index<0>, std::forward<U>(u)) {}  // NOLINT: implicit like std
  // NOLINTEND(bugprone-forwarding-reference-overload)
  template <class G>
  BasicExpected(const BasicUnexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}  // NOLINT
  // Calling error() on the moved u picks its && overload, so the message strings are moved, not
  // copied. G may differ from E as long as E can be built from it.
  template <class G>
  BasicExpected(BasicUnexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The comma runs check() before the access, so asking an error for its value ends the program.
  T& value() & { return check(), std::get<0>(v_); }
  const T& value() const& { return check(), std::get<0>(v_); }
  T&& value() && { return check(), std::move(std::get<0>(v_)); }
  // No check() here: with an error inside, std::get throws std::bad_variant_access. Test
  // has_value() first.
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::move(std::get<0>(v_)); }
  // get_if is not used, so this too throws on an error instead of returning null.
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  // Only for a result that failed; on a success std::get throws.
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::move(std::get<1>(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }
  // Called on a temporary, this moves the value out; the overload above copies it and leaves the
  // object intact.
  template <class U>
  T value_or(U&& fallback) && {
    return has_value() ? std::move(std::get<0>(v_)) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void check() const {
    if (!has_value()) std::abort();
  }
  // Index 0 is the value and 1 the error. Going by index, not by type, keeps the two apart even
  // when T and E are the same type.
  std::variant<T, E> v_;
};

// A variant cannot hold void, so success is stored as the absence of an error.
template <class E>
class BasicExpected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // An empty e_ means success, which is why a function returning Status can end with "return {};".
  BasicExpected() = default;
  template <class G>
  BasicExpected(const BasicUnexpected<G>& u) : e_(u.error()) {}  // NOLINT
  template <class G>
  BasicExpected(BasicUnexpected<G>&& u) : e_(std::move(u).error()) {}  // NOLINT

  bool has_value() const { return !e_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (e_) std::abort();
  }
  void operator*() const {}
  // Precondition: has_value() is false. Dereferencing an empty optional is undefined and, unlike
  // in the general template, does not throw.
  E& error() & { return *e_; }
  const E& error() const& { return *e_; }
  E&& error() && { return std::move(*e_); }

 private:
  std::optional<E> e_;
};

}  // namespace pultwacht
#endif
