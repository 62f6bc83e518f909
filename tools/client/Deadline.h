// How long one command may wait in all, counted from when it began: its lookup, its
// registration and its notice together keep to the one number its option gives.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace zubo::client {

class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    // From now, `seconds` long (0: without limit).
    explicit Deadline(double seconds) : begun(Clock::now()), length(seconds) {
    }

    Clock::time_point start() const {
        return begun;
    }
    bool limited() const {
        return length > 0;
    }
    Clock::time_point end() const {
        return begun + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(length));
    }
    // What is left of it (zero once it has passed); nullopt without limit.
    std::optional<Clock::duration> remaining() const {
        if (!limited()) return std::nullopt;
        const Clock::duration left = end() - Clock::now();
        return left > Clock::duration::zero() ? left : Clock::duration::zero();
    }
    // "3", "0.2": the seconds as the option gave them.
    std::string secondsText() const {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", length);
        return text;
    }

  private:
    const Clock::time_point begun;
    const double length;
};

}  // namespace zubo::client
