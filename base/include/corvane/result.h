// The one way a fallible call of the core, the tools and the board model
// answers: a value, or an error that says in words what went wrong.
//
//   Result<Settings> ReadSettings(const std::string &path);
//   ...
//   if (!read) return Fail("limtab.dat: line 3: not a number");
//   const Result<Settings> settings = ReadSettings(path);
//   if (!settings) Show(settings.error());
//
// The C boundary of the two libraries keeps its own rule (0 and a pending
// error code); this is for C++ callers only. Plain standard library.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

// Why a call failed: a sentence for the user (or the completion of one, as
// the call's documentation says), never empty.
struct Error {
    std::string message;
};

// An error from its message, for `return Fail("...")` in any Result function.
inline Error Fail(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T &value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T &value() const & {
        assert(ok());
        return std::get<0>(state_);
    }
    T &&value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    T value_or(T fallback) const & { return ok() ? std::get<0>(state_) : std::move(fallback); }

    // The error's message; only when !ok().
    const std::string &error() const {
        assert(!ok());
        return std::get<1>(state_).message;
    }

private:
    std::variant<T, Error> state_;
};

// A call that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit by design

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    const std::string &error() const {
        assert(!ok());
        return error_->message;
    }

private:
    std::optional<Error> error_;
};

// The success of a Result<void> function: `return Ok();`.
inline Result<void> Ok() { return {}; }

}  // namespace corvane
