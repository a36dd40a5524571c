// Guards that undo something on every way out of a scope: a halt can unwind through any long loop.
#pragma once

#include <type_traits>
#include <utility>

/// Calls a function, which must not throw, when the scope ends.
template <class Action>
class scope_exit {
public:
    explicit scope_exit(Action action) : action_{std::move(action)} {}
    scope_exit(const scope_exit&) = delete;
    scope_exit& operator=(const scope_exit&) = delete;
    ~scope_exit() {
        if (armed_) action_();
    }

    /// Leaves the action undone.
    void dismiss() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

/// Gives a variable its present value back when the scope ends.
template <class T>
class scoped_value {
public:
    explicit scoped_value(T& variable) : variable_{variable}, saved_(variable) {}
    scoped_value(T& variable, std::type_identity_t<T> meanwhile)
        : variable_{variable}, saved_(std::exchange(variable, std::move(meanwhile))) {}
    scoped_value(const scoped_value&) = delete;
    scoped_value& operator=(const scoped_value&) = delete;
    ~scoped_value() { variable_ = std::move(saved_); }

private:
    T& variable_;
    T saved_;
};
