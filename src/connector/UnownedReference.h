// Shared ownership on behalf of an object that nobody owns by shared reference, so that weak
// references to it can still be handed out (a death link's cookie holds one). The references it
// makes own nothing: whoever promotes a weak one only keeps the object from being destroyed,
// because the object's destructor calls release(), which waits until every promoted reference
// has been dropped.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

template <typename T>
class UnownedReference {
  public:
    // A weak reference to object, made on first use.
    std::weak_ptr<T> get(T* object) {
        if (reference == nullptr) {
            auto made = std::make_shared<Gate>();
            reference = std::shared_ptr<T>(object, [made](T*) { made->open(); });
            gate = std::move(made);
        }
        return reference;
    }

    // Expires the weak references, then waits until no promoted reference is left, unless the
    // caller holds one itself (destroying the object from inside a notice about it).
    void release(bool callerHoldsOne) {
        if (reference == nullptr) return;
        reference.reset();
        if (!callerHoldsOne) gate->waitOpen();
    }

  private:
    struct Gate {
        void open() {
            std::lock_guard<std::mutex> guard(mutex);
            opened = true;
            changed.notify_all();
        }
        void waitOpen() {
            std::unique_lock<std::mutex> guard(mutex);
            changed.wait(guard, [this] { return opened; });
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool opened = false;
    };

    std::shared_ptr<T> reference;
    std::shared_ptr<Gate> gate;
};
