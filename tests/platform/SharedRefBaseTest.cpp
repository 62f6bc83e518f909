// ndk::SharedRefBase: what make() and ref() own, and the two ownership faults a device aborts on.
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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
