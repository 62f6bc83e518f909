// Why a call failed, as text for the line that follows its failure line: a binder status by name
// and number, an exception with the service's message, a descriptor that could not be copied.
// It is written into a buffer of its own, so that saying why never allocates and never throws:
// the failure being explained may be an allocation that failed.
#pragma once

#include <android/binder_status.h>

#include <cstddef>

namespace zubo::client {

class FailureReason {
  public:
    // Only the first byte: submissions make one each, and most never say anything.
    FailureReason() {
        text[0] = '\0';
    }
    FailureReason(const FailureReason&) = default;
    FailureReason& operator=(const FailureReason&) = default;

    void set(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // set() for a failed service call: what came back, or that nothing did.
    void setStatus(const AStatus* status);
    // set() for a system call that failed with errnoValue; format names what failed.
    void setErrno(int errnoValue, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Adds text after what is there.
    void append(const char* more);

    bool empty() const {
        return text[0] == '\0';
    }
    const char* c_str() const {
        return empty() ? "no reason known" : text;
    }

  private:
    static constexpr size_t kSize = 512;
    char text[kSize];
};

// Logs "<operation> failed: <reason>" at error priority under the library's tag: the line that
// follows the operation's failure line.
void logReason(const char* operation, const FailureReason& reason);

}  // namespace zubo::client
