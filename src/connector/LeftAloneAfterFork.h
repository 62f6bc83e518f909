// A member whose destructor must not run in a forked child: it would release binder state that
// belongs to the parent's runtime (a proxy, the callback object, the death recipient), and a
// device aborts a child that touches that runtime. In such a child the value is left as it is,
// with nothing allocated to leak it; the child's memory goes with the child.
#pragma once

#include <utility>

#include "ForkWatch.h"

template <typename T>
class LeftAloneAfterFork {
  public:
    template <typename... Args>
    explicit LeftAloneAfterFork(Args&&... args) : value(std::forward<Args>(args)...) {
    }
    ~LeftAloneAfterFork() {
        if (zubo::client::forkedFrom() == 0) value.~T();
    }
    LeftAloneAfterFork(const LeftAloneAfterFork&) = delete;
    LeftAloneAfterFork& operator=(const LeftAloneAfterFork&) = delete;

    T& operator*() {
        return value;
    }
    const T& operator*() const {
        return value;
    }
    T* operator->() {
        return &value;
    }
    const T* operator->() const {
        return &value;
    }

  private:
    // A union member is not destroyed unless the destructor above says so.
    union {
        T value;
    };
};
