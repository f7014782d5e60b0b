#pragma once
// Expected failures of the container layer travel as values: a Status (ok or
// a message naming the file and what is wrong) or a Result<T> carrying either
// a value or such a message. Nothing here throws.

#include <optional>
#include <string>
#include <utility>

namespace container {

class Status {
public:
    Status() = default;
    static Status failure(std::string message) {
        Status s;
        s.m_failed = true;
        s.m_message = std::move(message);
        return s;
    }
    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // The failure text; empty when ok.
    const std::string& message() const { return m_message; }

private:
    bool m_failed = false;
    std::string m_message;
};

template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}  // NOLINT: implicit on purpose
    Result(Status failure) : m_error(failure.message()) {}  // NOLINT
    static Result failure(std::string message) { return Result(Status::failure(std::move(message))); }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *m_value; }
    const T& value() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    T& operator*() { return *m_value; }
    const std::string& message() const { return m_error; }
    Status status() const { return ok() ? Status() : Status::failure(m_error); }

private:
    std::optional<T> m_value;
    std::string m_error;
};

}  // namespace container
