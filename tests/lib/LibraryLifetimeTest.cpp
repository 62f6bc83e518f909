// Loading the library creates nothing; unloading it destroys the connector exactly when one
// was made. The binder stand-in's count of live death recipients shows the connector: it owns
// exactly one.
#include <binder_testing/binder_testing.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

constexpr const char* kLibrary = ZUBO_CLIENT_LIBRARY;
// CameraProviderConnector::getCameraProviderConnector()
constexpr const char* kAccessor = "_ZN23CameraProviderConnector26getCameraProviderConnectorEv";

struct LifetimeCase {
    const char* name;
    bool callAccessor;

    friend void PrintTo(const LifetimeCase& c, std::ostream* os) {
        *os << c.name;
    }
};

class LibraryLifetimeTest : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(LibraryLifetimeTest, UnloadDestroysWhatTheAccessorMade) {
    ABinderTesting_resetCounters();
    ASSERT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);

    if (GetParam().callAccessor) {
        using Accessor = void* (*)();
        auto accessor = reinterpret_cast<Accessor>(dlsym(library, kAccessor));
        ASSERT_NE(accessor, nullptr);
        void* connector = accessor();
        EXPECT_NE(connector, nullptr);
        EXPECT_EQ(accessor(), connector);
        EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 1);
    }

    ASSERT_EQ(dlclose(library), 0);
    // Really unloaded, so its exit-time destructors have run.
    EXPECT_EQ(dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(ABinderTesting_liveDeathRecipientCount(), 0);
    // Nothing was looked up either way.
    EXPECT_EQ(ABinderTesting_waitForServiceCallCount(), 0);
    EXPECT_EQ(ABinderTesting_checkServiceCallCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Unload, LibraryLifetimeTest,
                         ::testing::Values(LifetimeCase{"NeverUsed", false},
                                           LifetimeCase{"AccessorCalled", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
