// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// How the bench says no: a value, or a refusal with its kind (what a caller
// may branch on) and its text (what a person reads). No caller reads
// the words of a refusal.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavo {

enum class Refused {
    NotANumber, // the text holds no number the reader takes
    OutOfRange, // a number, outside its range
    Unknown,    // a word that names nothing
    Malformed,  // the words do not fit the form
    Unusable,   // a port, file or module that cannot be had
    Incomplete, // found, but without a part it must have (an entry point)
    Failed,     // the machine could not do its part (a descriptor, a timer)
};

struct Refusal {
    Refused kind;
    std::string text;
};

// What a step that yields nothing gives when it is done: Expected<Done>,
// made by `return Done{};`.
struct Done {};

template <typename T>
class Expected {
public:
    // Implicit on purpose, as std::optional is: `return value;` and
    // `return Refusal{...};` both make the result.
    // cppcheck-suppress noExplicitConstructor
    Expected(T value) : v_(std::move(value)) {} // NOLINT(google-explicit-constructor)
    // cppcheck-suppress noExplicitConstructor
    Expected(Refusal refusal) : v_(std::move(refusal)) {} // NOLINT(google-explicit-constructor)
    explicit operator bool() const { return v_.index() == 0; }
    T &operator*() { return std::get<0>(v_); }
    const T &operator*() const { return std::get<0>(v_); }
    T *operator->() { return &std::get<0>(v_); }
    const T *operator->() const { return &std::get<0>(v_); }
    const Refusal &refusal() const { return std::get<1>(v_); }
    // The same refusal with more said before it ("line 3: ").
    Refusal refusal_after(const std::string &prefix) const { return {refusal().kind, prefix + refusal().text}; }

private:
    std::variant<T, Refusal> v_;
};

} // namespace tavo
