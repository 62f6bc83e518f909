// ndk::SharedRefBase: what make() and ref() own, and the two ownership faults a device aborts on.
// This program's own operator new can fail an allocation on purpose.
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// The next allocation through the global operator new fails.
std::atomic<bool> failNextAllocation{false};

}  // namespace

void* operator new(size_t size) {
    if (failNextAllocation.exchange(false)) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The other forms: ReplacedOperatorNew.cpp.

namespace {

class Counted : public ndk::SharedRefBase {
  public:
    explicit Counted(std::atomic<int>* destroyed) : destroyed(destroyed) {
    }
    ~Counted() override {
        destroyed->fetch_add(1);
    }

  private:
    std::atomic<int>* destroyed;
};

// The log line comes before the abort, at fatal priority ("F" in liblog's stderr form).
constexpr const char* kNoRef = "binder_ndk F .*SharedRefBase: no ref created during lifetime";
constexpr const char* kDoubleOwned = "binder_ndk F .*Is this object double-owned\\?";

TEST(SharedRefBaseTest, MadeObjectIsSharedByEveryRefAndDestroyedOnceByTheLast) {
    std::atomic<int> destroyed{0};
    std::shared_ptr<Counted> made = ndk::SharedRefBase::make<Counted>(&destroyed);
    std::shared_ptr<Counted> again = made->ref<Counted>();
    std::shared_ptr<const Counted> constRef = std::as_const(*made).ref<Counted>();
    EXPECT_EQ(again.get(), made.get());
    EXPECT_EQ(constRef.get(), made.get());
    EXPECT_EQ(made.use_count(), 3);
    made.reset();
    again.reset();
    EXPECT_EQ(destroyed.load(), 0);
    constRef.reset();
    EXPECT_EQ(destroyed.load(), 1);
}

using SharedRefBaseDeathTest = ::testing::Test;

TEST_F(SharedRefBaseDeathTest, ObjectWithoutAnyRefAborts) {
    std::atomic<int> destroyed{0};
    // On the stack: nothing ever owned it through ref().
    EXPECT_DEATH({ Counted onStack(&destroyed); }, kNoRef);
}

TEST_F(SharedRefBaseDeathTest, ObjectWhoseFirstRefCannotAllocateAbortsRatherThanHangs) {
    std::atomic<int> destroyed{0};
    // The object itself comes from SharedRefBase's own operator new; the shared_ptr's control
    // block is the next allocation, and fails: the shared_ptr destroys the object unowned.
    EXPECT_DEATH(
            {
                failNextAllocation = true;
                ndk::SharedRefBase::make<Counted>(&destroyed);
            },
            kNoRef);
}

TEST_F(SharedRefBaseDeathTest, ObjectDestroyedByASecondOwnerAborts) {
    std::atomic<int> destroyed{0};
    EXPECT_DEATH(
            {
                std::shared_ptr<Counted> made = ndk::SharedRefBase::make<Counted>(&destroyed);
                // A second, unrelated owner, which goes first while made still owns the object.
                std::shared_ptr<Counted> second(made.get());
                second.reset();
            },
            kDoubleOwned);
}

}  // namespace
