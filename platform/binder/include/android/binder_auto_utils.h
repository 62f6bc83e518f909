/*
 * Header-only C++ owners of the binder NDK's C resources. Each wrapper owns exactly one
 * resource and gives it back when destroyed.
 */
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

namespace ndk {

/** Owns one strong reference to an AIBinder (or none). */
class SpAIBinder {
  public:
    SpAIBinder() : binder(nullptr) {
    }
    SpAIBinder(std::nullptr_t) : SpAIBinder() {
    }  // NOLINT(google-explicit-constructor)

    /** Takes ownership of one strong reference. */
    explicit SpAIBinder(AIBinder* a) : binder(a) {
    }

    SpAIBinder(const SpAIBinder& other) : binder(other.binder) {
        if (binder != nullptr) AIBinder_incStrong(binder);
    }
    SpAIBinder(SpAIBinder&& other) noexcept : binder(other.binder) {
        other.binder = nullptr;
    }
    ~SpAIBinder() {
        set(nullptr);
    }

    SpAIBinder& operator=(const SpAIBinder& other) {
        if (this == &other) return *this;
        AIBinder* old = binder;
        binder = other.binder;
        if (binder != nullptr) AIBinder_incStrong(binder);
        if (old != nullptr) AIBinder_decStrong(old);
        return *this;
    }
    SpAIBinder& operator=(SpAIBinder&& other) noexcept {
        if (this == &other) return *this;
        set(other.binder);
        other.binder = nullptr;
        return *this;
    }

    /** Takes ownership of a; drops the reference held before. */
    void set(AIBinder* a) {
        AIBinder* old = binder;
        binder = a;
        if (old != nullptr) AIBinder_decStrong(old);
    }

    AIBinder* get() const {
        return binder;
    }

    /**
     * Lets the value be set from beneath this object. Whoever changes it takes ownership of the
     * value replaced and gives this object ownership of the value put in.
     */
    AIBinder** getR() {
        return &binder;
    }

    bool operator==(const SpAIBinder& rhs) const {
        return binder == rhs.binder;
    }
    bool operator!=(const SpAIBinder& rhs) const {
        return binder != rhs.binder;
    }
    bool operator<(const SpAIBinder& rhs) const {
        return AIBinder_lt(binder, rhs.binder);
    }
    bool operator<=(const SpAIBinder& rhs) const {
        return !(rhs < *this);
    }
    bool operator>(const SpAIBinder& rhs) const {
        return rhs < *this;
    }
    bool operator>=(const SpAIBinder& rhs) const {
        return !(*this < rhs);
    }

  private:
    AIBinder* binder;
};

namespace impl {

/** Owns one resource of type T, destroyed with Destroy; DEFAULT means "none". */
template <typename T, void (*Destroy)(T), T DEFAULT>
class ScopedAResource {
  public:
    explicit ScopedAResource(T a = DEFAULT) : t(a) {
    }
    ~ScopedAResource() {
        set(DEFAULT);
    }

    ScopedAResource(const ScopedAResource&) = delete;
    ScopedAResource& operator=(const ScopedAResource&) = delete;

    ScopedAResource(ScopedAResource&& other) noexcept : t(other.t) {
        other.t = DEFAULT;
    }
    ScopedAResource& operator=(ScopedAResource&& other) noexcept {
        if (this != &other) set(other.release());
        return *this;
    }

    /** Destroys the resource held (if any) and holds a instead. */
    void set(T a) {
        if (t != DEFAULT && t != a) Destroy(t);
        t = a;
    }

    T get() const {
        return t;
    }

    /** Lets the value be set from beneath; the caller takes care of the previous value. */
    T* getR() {
        return &t;
    }

    /** Gives up ownership without destroying. */
    T release() {
        T a = t;
        t = DEFAULT;
        return a;
    }

  private:
    T t;
};

}  // namespace impl

/** Owns an AParcel. */
class ScopedAParcel : public impl::ScopedAResource<AParcel*, AParcel_delete, nullptr> {
  public:
    explicit ScopedAParcel(AParcel* a = nullptr) : ScopedAResource(a) {
    }
    ~ScopedAParcel() {
    }
    ScopedAParcel(ScopedAParcel&&) = default;
    ScopedAParcel& operator=(ScopedAParcel&&) = default;

    bool operator==(const ScopedAParcel& rhs) const {
        return get() == rhs.get();
    }
    bool operator!=(const ScopedAParcel& rhs) const {
        return get() != rhs.get();
    }
};

/** Owns an AStatus. */
class ScopedAStatus : public impl::ScopedAResource<AStatus*, AStatus_delete, nullptr> {
  public:
    explicit ScopedAStatus(AStatus* a = nullptr) : ScopedAResource(a) {
    }
    ~ScopedAStatus() {
    }
    ScopedAStatus(ScopedAStatus&&) = default;
    ScopedAStatus& operator=(ScopedAStatus&&) = default;

    bool isOk() const {
        return get() != nullptr && AStatus_isOk(get());
    }
    binder_exception_t getExceptionCode() const {
        return AStatus_getExceptionCode(get());
    }
    int32_t getServiceSpecificError() const {
        return AStatus_getServiceSpecificError(get());
    }
    binder_status_t getStatus() const {
        return AStatus_getStatus(get());
    }
    const char* getMessage() const {
        return AStatus_getMessage(get());
    }

    std::string getDescription() const {
        const char* cDescription = AStatus_getDescription(get());
        std::string description(cDescription != nullptr ? cDescription : "");
        AStatus_deleteDescription(cDescription);
        return description;
    }

    static ScopedAStatus ok() {
        return ScopedAStatus(AStatus_newOk());
    }
    static ScopedAStatus fromExceptionCode(binder_exception_t exception) {
        return ScopedAStatus(AStatus_fromExceptionCode(exception));
    }
    static ScopedAStatus fromExceptionCodeWithMessage(binder_exception_t exception,
                                                      const char* message) {
        return ScopedAStatus(AStatus_fromExceptionCodeWithMessage(exception, message));
    }
    static ScopedAStatus fromServiceSpecificError(int32_t serviceSpecific) {
        return ScopedAStatus(AStatus_fromServiceSpecificError(serviceSpecific));
    }
    static ScopedAStatus fromServiceSpecificErrorWithMessage(int32_t serviceSpecific,
                                                             const char* message) {
        return ScopedAStatus(AStatus_fromServiceSpecificErrorWithMessage(serviceSpecific, message));
    }
    static ScopedAStatus fromStatus(binder_status_t status) {
        return ScopedAStatus(AStatus_fromStatus(status));
    }
};

/** Owns an AIBinder_DeathRecipient. */
class ScopedAIBinder_DeathRecipient
    : public impl::ScopedAResource<AIBinder_DeathRecipient*, AIBinder_DeathRecipient_delete, nullptr> {
  public:
    explicit ScopedAIBinder_DeathRecipient(AIBinder_DeathRecipient* a = nullptr)
        : ScopedAResource(a) {
    }
    ~ScopedAIBinder_DeathRecipient() {
    }
    ScopedAIBinder_DeathRecipient(ScopedAIBinder_DeathRecipient&&) = default;
    ScopedAIBinder_DeathRecipient& operator=(ScopedAIBinder_DeathRecipient&&) = default;
};

/** Owns an AIBinder_Weak. */
class ScopedAIBinder_Weak
    : public impl::ScopedAResource<AIBinder_Weak*, AIBinder_Weak_delete, nullptr> {
  public:
    explicit ScopedAIBinder_Weak(AIBinder_Weak* a = nullptr) : ScopedAResource(a) {
    }
    ~ScopedAIBinder_Weak() {
    }
    ScopedAIBinder_Weak(ScopedAIBinder_Weak&&) = default;
    ScopedAIBinder_Weak& operator=(ScopedAIBinder_Weak&&) = default;

    /** A strong reference if the object still lives. */
    SpAIBinder promote() const {
        return SpAIBinder(AIBinder_Weak_promote(get()));
    }
};

namespace internal {

inline void closeWithError(int fd) {
    if (fd == -1) return;
    ::close(fd);
}

}  // namespace internal

/** Owns a file descriptor; closes it when destroyed. */
class ScopedFileDescriptor : public impl::ScopedAResource<int, internal::closeWithError, -1> {
  public:
    explicit ScopedFileDescriptor(int a = -1) : ScopedAResource(a) {
    }
    ~ScopedFileDescriptor() {
    }
    ScopedFileDescriptor(ScopedFileDescriptor&&) = default;
    ScopedFileDescriptor& operator=(ScopedFileDescriptor&&) = default;

    /** A new owner of a duplicate of the descriptor. */
    ScopedFileDescriptor dup() const {
        return ScopedFileDescriptor(::dup(get()));
    }

    bool operator==(const ScopedFileDescriptor& rhs) const {
        return get() == rhs.get();
    }
    bool operator!=(const ScopedFileDescriptor& rhs) const {
        return get() != rhs.get();
    }
    bool operator<(const ScopedFileDescriptor& rhs) const {
        return get() < rhs.get();
    }
    bool operator<=(const ScopedFileDescriptor& rhs) const {
        return get() <= rhs.get();
    }
    bool operator>(const ScopedFileDescriptor& rhs) const {
        return get() > rhs.get();
    }
    bool operator>=(const ScopedFileDescriptor& rhs) const {
        return get() >= rhs.get();
    }
};

}  // namespace ndk
