/*
 * Header-only C++ base classes for binder interfaces: reference-counted objects
 * (SharedRefBase), the interface base (ICInterface), and the local (BnCInterface) and remote
 * (BpCInterface) sides of an interface.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace ndk {

namespace internal {
/** Logs message at fatal priority and aborts (in libbinder_ndk, which logs through liblog). */
[[noreturn]] void sharedRefBaseFault(const char* message);
}  // namespace internal

/**
 * Base of objects owned through std::shared_ptr and made with make<T>(). ref() gives a
 * shared_ptr sharing ownership with every other one handed out for this object; it must be
 * called at least once in the object's life (make() does).
 *
 * Destroying an object for which no ref() was ever made (one on the stack, say, or one whose
 * first ref() could not allocate its shared_ptr), or through a shared_ptr of its own while those
 * of ref() still own it (an object owned twice), logs the fault at fatal priority and aborts the
 * process.
 */
class SharedRefBase {
  public:
    SharedRefBase() {
    }
    virtual ~SharedRefBase() {
        // Not through flagThis: a first ref() that cannot allocate destroys the object from
        // inside its call_once, which must not be entered again.
        if (!referenced.load()) {
            internal::sharedRefBaseFault("SharedRefBase: no ref created during lifetime");
        }
        if (!weakThis.expired()) {
            internal::sharedRefBaseFault(
                    "SharedRefBase: destroyed while the shared_ptr of ref() still owns it. Is this "
                    "object double-owned?");
        }
    }

    SharedRefBase(const SharedRefBase&) = delete;
    SharedRefBase& operator=(const SharedRefBase&) = delete;

    /** A shared owner of this object. The first call makes the owning control block. */
    std::shared_ptr<SharedRefBase> ref() {
        std::shared_ptr<SharedRefBase> thiz = weakThis.lock();
        std::call_once(flagThis, [&]() {
            weakThis = thiz = std::shared_ptr<SharedRefBase>(this);
            referenced = true;
        });
        return thiz;
    }

    std::shared_ptr<const SharedRefBase> ref() const {
        std::shared_ptr<const SharedRefBase> thiz = weakThis.lock();
        std::call_once(flagThis, [&]() {
            std::shared_ptr<SharedRefBase> owner(const_cast<SharedRefBase*>(this));
            weakThis = owner;
            thiz = owner;
            referenced = true;
        });
        return thiz;
    }

    template <typename CHILD>
    std::shared_ptr<CHILD> ref() {
        return std::static_pointer_cast<CHILD>(ref());
    }

    template <typename CHILD>
    std::shared_ptr<const CHILD> ref() const {
        return std::static_pointer_cast<const CHILD>(ref());
    }

    /** Makes a T owned by the returned shared_ptr. */
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        T* t = new T(std::forward<Args>(args)...);
        return t->template ref<T>();
    }

    static void operator delete(void* p) {
        std::free(p);
    }

  private:
    // Objects are made only through make<T>(), so that a shared owner always exists.
    static void* operator new(size_t s) {
        return std::malloc(s);
    }

    mutable std::once_flag flagThis;
    mutable std::weak_ptr<SharedRefBase> weakThis;
    mutable std::atomic<bool> referenced{false};  // a first ref() has made its shared_ptr
};

/** Base of every binder interface. */
class ICInterface : public SharedRefBase {
  public:
    ICInterface() {
    }
    virtual ~ICInterface() {
    }

    /** The binder object of this interface (made on first demand for a local object). */
    virtual SpAIBinder asBinder() = 0;

    /** True if the object lives in another process. */
    virtual bool isRemote() = 0;

    /** Dumps the object's state to fd. */
    virtual binder_status_t dump(int /*fd*/, const char** /*args*/, uint32_t /*numArgs*/) {
        return STATUS_OK;
    }

    /** Handles a shell command. */
    virtual binder_status_t handleShellCommand(int /*in*/, int /*out*/, int /*err*/,
                                               const char** /*argv*/, uint32_t /*argc*/) {
        return STATUS_OK;
    }

    /** Defines the class of local objects of an interface. */
    static inline AIBinder_Class* defineClass(const char* interfaceDescriptor,
                                              AIBinder_Class_onTransact onTransact);

    /** The local interface object behind binder, if binder is a local object made through
     *  defineClass; else null. */
    static inline std::shared_ptr<ICInterface> asInterface(AIBinder* binder);

  private:
    class ICInterfaceData {
      public:
        std::shared_ptr<ICInterface> interface;

        static inline std::shared_ptr<ICInterface> getInterface(AIBinder* binder);

        static inline void* onCreate(void* args);
        static inline void onDestroy(void* userData);
        static inline binder_status_t onDump(AIBinder* binder, int fd, const char** args,
                                             uint32_t numArgs);
        static inline binder_status_t handleShellCommand(AIBinder* binder, int in, int out, int err,
                                                         const char** argv, uint32_t argc);
    };
};

/** The local side of INTERFACE. */
template <typename INTERFACE>
class BnCInterface : public INTERFACE {
  public:
    BnCInterface() {
    }
    virtual ~BnCInterface() {
    }

    /** The binder of this object: made on first demand, the same one while it lives. */
    SpAIBinder asBinder() override final;

    bool isRemote() override final {
        return false;
    }

    static std::string makeServiceName(std::string_view instance) {
        return INTERFACE::descriptor + ("/" + std::string(instance));
    }

  protected:
    /** Makes a new binder object for this interface object. */
    virtual SpAIBinder createBinder() = 0;

  private:
    std::mutex mutex;
    ScopedAIBinder_Weak weakBinder;
};

/** The remote side of INTERFACE. */
template <typename INTERFACE>
class BpCInterface : public INTERFACE {
  public:
    explicit BpCInterface(const SpAIBinder& binder) : binder(binder) {
    }
    virtual ~BpCInterface() {
    }

    SpAIBinder asBinder() override final {
        return binder;
    }

    bool isRemote() override final {
        return AIBinder_isRemote(binder.get());
    }

    binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
        return AIBinder_dump(asBinder().get(), fd, args, numArgs);
    }

  private:
    SpAIBinder binder;
};

AIBinder_Class* ICInterface::defineClass(const char* interfaceDescriptor,
                                         AIBinder_Class_onTransact onTransact) {
    AIBinder_Class* clazz = AIBinder_Class_define(interfaceDescriptor, ICInterfaceData::onCreate,
                                                  ICInterfaceData::onDestroy, onTransact);
    if (clazz == nullptr) return nullptr;
    AIBinder_Class_setOnDump(clazz, ICInterfaceData::onDump);
    AIBinder_Class_setHandleShellCommand(clazz, ICInterfaceData::handleShellCommand);
    return clazz;
}

std::shared_ptr<ICInterface> ICInterface::asInterface(AIBinder* binder) {
    return ICInterfaceData::getInterface(binder);
}

std::shared_ptr<ICInterface> ICInterface::ICInterfaceData::getInterface(AIBinder* binder) {
    if (binder == nullptr) return nullptr;
    void* userData = AIBinder_getUserData(binder);
    if (userData == nullptr) return nullptr;
    return static_cast<ICInterfaceData*>(userData)->interface;
}

void* ICInterface::ICInterfaceData::onCreate(void* args) {
    std::shared_ptr<ICInterface> interface = static_cast<ICInterface*>(args)->ref<ICInterface>();
    ICInterfaceData* data = new ICInterfaceData{interface};
    return static_cast<void*>(data);
}

void ICInterface::ICInterfaceData::onDestroy(void* userData) {
    delete static_cast<ICInterfaceData*>(userData);
}

binder_status_t ICInterface::ICInterfaceData::onDump(AIBinder* binder, int fd, const char** args,
                                                     uint32_t numArgs) {
    std::shared_ptr<ICInterface> interface = getInterface(binder);
    if (interface == nullptr) return STATUS_UNEXPECTED_NULL;
    return interface->dump(fd, args, numArgs);
}

binder_status_t ICInterface::ICInterfaceData::handleShellCommand(AIBinder* binder, int in, int out,
                                                                 int err, const char** argv,
                                                                 uint32_t argc) {
    std::shared_ptr<ICInterface> interface = getInterface(binder);
    if (interface == nullptr) return STATUS_UNEXPECTED_NULL;
    return interface->handleShellCommand(in, out, err, argv, argc);
}

template <typename INTERFACE>
SpAIBinder BnCInterface<INTERFACE>::asBinder() {
    std::lock_guard<std::mutex> lock(mutex);
    SpAIBinder binder;
    if (weakBinder.get() != nullptr) {
        binder.set(AIBinder_Weak_promote(weakBinder.get()));
    }
    if (binder.get() == nullptr) {
        binder = createBinder();
        weakBinder.set(AIBinder_Weak_new(binder.get()));
    }
    return binder;
}

}  // namespace ndk
