// The generated interface classes within one process: fromBinder's class check and local-object
// shortcut, interface (un)parcelling, the stub's answers to unknown and malformed transactions,
// and the default implementation.

#include <aidl/vendor/zubo/hardware/zubocameraprovider/BnZuboCameraProvider.h>
#include <aidl/vendor/zubo/hardware/zubocameraprovider/IZuboCameraProvider.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ParcelFixtures.h"

namespace {

using ::aidl::vendor::zubo::hardware::zubocameraprovider::BnZuboCameraProvider;
using ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProvider;
using ::aidl::vendor::zubo::hardware::zubocameraprovider::IZuboCameraProviderDefault;
using DataIPC = IZuboCameraProvider::DataIPC;
using ICameraLORCallback = IZuboCameraProvider::ICameraLORCallback;

// Counts the calls that reach the implementation, so a test can tell that a bad transaction
// was refused before it got there.
class CountingProvider : public BnZuboCameraProvider {
  public:
    // Like the other overrides, this adds to calls before anything else. A method that did not
    // count would make a transaction that got through look like one that was refused.
    ndk::ScopedAStatus getVersionString(std::string* version) override {
        calls++;
        *version = "local";
        return ndk::ScopedAStatus::ok();
    }
    ndk::ScopedAStatus registerCallback(const std::shared_ptr<ICameraLORCallback>& callback,
                                        int32_t* result) override {
        calls++;
        // Counted separately from calls, so a test can tell a null callback from a call that
        // merely arrived.
        if (callback == nullptr) nullCallbacks++;
        *result = 0;
        return ndk::ScopedAStatus::ok();
    }
    // The reply has to be a clone with duplicated descriptors, since a DataIPC owns its
    // descriptors and cannot be copied by assignment.
    ndk::ScopedAStatus submitRequest(const DataIPC& request, DataIPC* reply) override {
        calls++;
        *reply = cloneDataIpc(request);
        return ndk::ScopedAStatus::ok();
    }
    ndk::ScopedAStatus unregisterCallback(const std::shared_ptr<ICameraLORCallback>&,
                                          int32_t* result) override {
        calls++;
        *result = 0;
        return ndk::ScopedAStatus::ok();
    }

    std::atomic<int> calls{0};
    std::atomic<int> nullCallbacks{0};
};

// The smallest callback object that can be made. The tests need it as a local binder with a
// descriptor other than the provider's; the reply is left as it came.
class NullCallback : public IZuboCameraProvider::BnCameraLORCallback {
  public:
    ndk::ScopedAStatus onLORCallback(const DataIPC&, DataIPC*) override {
        return ndk::ScopedAStatus::ok();
    }
};

// Both sides of a connection compare these strings when they check a binder's class, so a changed
// name would cut off existing peers. STREQ compares the characters, not the pointers.
TEST(InterfaceLocalTest, DescriptorsAreTheInterfaceNames) {
    EXPECT_STREQ("vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider",
                 IZuboCameraProvider::descriptor);
    EXPECT_STREQ("vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.ICameraLORCallback",
                 ICameraLORCallback::descriptor);
    EXPECT_STREQ("vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.DataIPC",
                 DataIPC::descriptor);
}

// Comparing raw pointers shows that no proxy was put in between: a call through the found
// interface is a plain virtual call on the same object.
TEST(InterfaceLocalTest, FromBinderOfALocalObjectReturnsThatObject) {
    auto provider = ndk::SharedRefBase::make<CountingProvider>();
    std::shared_ptr<IZuboCameraProvider> found =
            IZuboCameraProvider::fromBinder(provider->asBinder());
    EXPECT_EQ(provider.get(), found.get());
    EXPECT_FALSE(found->isRemote());

    auto callback = ndk::SharedRefBase::make<NullCallback>();
    std::shared_ptr<ICameraLORCallback> foundCallback =
            ICameraLORCallback::fromBinder(callback->asBinder());
    EXPECT_EQ(callback.get(), foundCallback.get());
}

// Each interface is tried with the other's binder, so the refusal is tested in both directions. An
// empty SpAIBinder yields null as well, without a crash.
TEST(InterfaceLocalTest, FromBinderRefusesOtherInterfacesAndNull) {
    auto callback = ndk::SharedRefBase::make<NullCallback>();
    EXPECT_EQ(nullptr, IZuboCameraProvider::fromBinder(callback->asBinder()));
    auto provider = ndk::SharedRefBase::make<CountingProvider>();
    EXPECT_EQ(nullptr, ICameraLORCallback::fromBinder(provider->asBinder()));
    EXPECT_EQ(nullptr, IZuboCameraProvider::fromBinder(ndk::SpAIBinder()));
}

// A binder that is written and read within its own process is resolved to the original object,
// which is why the pointers must be equal here. Across processes the reader would get a proxy.
TEST(InterfaceLocalTest, InterfaceThroughAParcelComesBackAsTheSameObject) {
    auto callback = ndk::SharedRefBase::make<NullCallback>();
    ScopedParcel parcel;
    ASSERT_EQ(STATUS_OK, ICameraLORCallback::writeToParcel(parcel.get(), callback));
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));
    std::shared_ptr<ICameraLORCallback> read;
    ASSERT_EQ(STATUS_OK, ICameraLORCallback::readFromParcel(parcel.get(), &read));
    EXPECT_EQ(callback.get(), read.get());
}

// These are direct calls on the local objects, with no parcel involved. The nested callback
// interface reports a version and hash of its own.
TEST(InterfaceLocalTest, StubAnswersVersionAndHash) {
    auto provider = ndk::SharedRefBase::make<CountingProvider>();
    int32_t version = 0;
    ASSERT_TRUE(provider->getInterfaceVersion(&version).isOk());
    EXPECT_EQ(1, version);
    std::string hash;
    ASSERT_TRUE(provider->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(IZuboCameraProvider::hash, hash);

    auto callback = ndk::SharedRefBase::make<NullCallback>();
    ASSERT_TRUE(callback->getInterfaceVersion(&version).isOk());
    EXPECT_EQ(1, version);
    ASSERT_TRUE(callback->getInterfaceHash(&hash).isOk());
    EXPECT_EQ(ICameraLORCallback::hash, hash);
}

// Transactions sent straight to the provider's binder, as a peer could send them.
struct RawCase {
    // As with the malformed parcels, the name ends up in the test's name, so it must be unique and
    // free of spaces or punctuation.
    const char* name;
    transaction_code_t code;
    // Appends only the arguments; the fixture has by then prepared the parcel for the target
    // binder.
    std::function<void(AParcel*)> write;
};

class StubRawTransactionTest : public ::testing::TestWithParam<RawCase> {
  protected:
    // Sends the case's transaction to `provider`; the reply lands in `out`.
    binder_status_t transact() {
        ndk::SpAIBinder binder = provider->asBinder();
        ndk::ScopedAParcel in;
        // Preparing the parcel writes the interface header that the receiving side checks. Without
        // it, the transaction would be refused for that reason and the case's own fault would
        // never be reached. It must therefore come before the case writes its data.
        binder_status_t status = AIBinder_prepareTransaction(binder.get(), in.getR());
        if (status != STATUS_OK) return status;
        GetParam().write(in.get());
        // The call takes over the input parcel and fills in the output parcel, which is why both
        // are passed by address. The return value tells whether the transaction was handled, not
        // what the method answered.
        return AIBinder_transact(binder.get(), GetParam().code, in.getR(), out.getR(), 0);
    }

    // A new fixture is built for each test, so the counters start at zero every time.
    std::shared_ptr<CountingProvider> provider = ndk::SharedRefBase::make<CountingProvider>();
    ndk::ScopedAParcel out;
};

TEST_P(StubRawTransactionTest, IsRefusedWithoutReachingTheImplementation) {
    EXPECT_NE(STATUS_OK, transact());
    // The status alone would not do: an implementation could have run before the error arose. The
    // counter shows that the arguments were rejected first.
    EXPECT_EQ(0, provider->calls.load());
}

// The interface's four methods use the codes from FIRST_CALL_TRANSACTION to FIRST_CALL_TRANSACTION
// + 3, so + 4 is the first one without a method. The other cases use valid codes with arguments
// that are absent, null or cut short.
INSTANTIATE_TEST_SUITE_P(
        Transactions, StubRawTransactionTest,
        ::testing::Values(
                RawCase{"UnknownCode", FIRST_CALL_TRANSACTION + 4, [](AParcel*) {}},
                RawCase{"SubmitWithoutRecord", IZuboCameraProvider::TRANSACTION_submitRequest,
                        [](AParcel*) {}},
                RawCase{"SubmitWithNullRecord", IZuboCameraProvider::TRANSACTION_submitRequest,
                        [](AParcel* p) { AParcel_writeInt32(p, 0); }},
                RawCase{"SubmitWithTruncatedRecord", IZuboCameraProvider::TRANSACTION_submitRequest,
                        [](AParcel* p) {
                            // The 1 marks the record as present and 4096 is its size. The 2 is
                            // then read as the length of module, whose characters are not there.
                            AParcel_writeInt32(p, 1);
                            AParcel_writeInt32(p, 4096);
                            AParcel_writeInt32(p, 2);
                        }},
                RawCase{"RegisterWithoutBinder", IZuboCameraProvider::TRANSACTION_registerCallback,
                        [](AParcel*) {}}),
        [](const ::testing::TestParamInfo<RawCase>& info) { return info.param.name; });

// The generated stub adds no null check of its own (nor does a device's): a null binder, or one
// of another interface, reaches the implementation as a null callback.
class StubNullCallbackTest : public StubRawTransactionTest {};

// The derived fixture gives these cases a parameter list of their own, because the base fixture's
// test expects the opposite outcome for every case it is given.
TEST_P(StubNullCallbackTest, ReachesTheImplementationAsNull) {
    ASSERT_EQ(STATUS_OK, transact());
    EXPECT_EQ(1, provider->calls.load());
    EXPECT_EQ(1, provider->nullCallbacks.load());
    AStatus* status = nullptr;
    // The method's own answer is in the header at the front of the reply, apart from the
    // transaction's status. ScopedAStatus takes ownership of the status read here and frees it.
    ASSERT_EQ(STATUS_OK, AParcel_readStatusHeader(out.get(), &status));
    EXPECT_TRUE(ndk::ScopedAStatus(status).isOk());
}

INSTANTIATE_TEST_SUITE_P(
        Transactions, StubNullCallbackTest,
        ::testing::Values(RawCase{"RegisterWithNullBinder",
                                  IZuboCameraProvider::TRANSACTION_registerCallback,
                                  [](AParcel* p) { AParcel_writeStrongBinder(p, nullptr); }},
                          RawCase{"RegisterWithAProvider",
                                  IZuboCameraProvider::TRANSACTION_registerCallback,
                                  [](AParcel* p) {
                                      // The parcel keeps its own reference to the binder, so the
                                      // object may go out of scope here. Its descriptor is not the
                                      // callback's, so the conversion gives null. The counters
                                      // checked are those of the fixture's provider, not of this
                                      // one.
                                      auto other = ndk::SharedRefBase::make<CountingProvider>();
                                      AParcel_writeStrongBinder(p, other->asBinder().get());
                                  }}),
        [](const ::testing::TestParamInfo<RawCase>& info) { return info.param.name; });

TEST(InterfaceLocalTest, NullCallbackThroughTheParcelHelpersStaysNull) {
    ScopedParcel parcel;
    ASSERT_EQ(STATUS_OK,
              ndk::AParcel_writeData(parcel.get(), std::shared_ptr<ICameraLORCallback>()));
    ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));
    // The variable starts out non-null, so finding null afterwards proves that the read stored it.
    auto read = ndk::SharedRefBase::make<NullCallback>();
    std::shared_ptr<ICameraLORCallback> callback = read;
    ASSERT_EQ(STATUS_OK, ndk::AParcel_readData(parcel.get(), &callback));
    EXPECT_EQ(nullptr, callback);
}

TEST(InterfaceLocalTest, DefaultImplementationAnswersUnknownTransaction) {
    // Made through make(), as every SharedRefBase must be (one on the stack aborts).
    auto fallback = ndk::SharedRefBase::make<IZuboCameraProviderDefault>();
    std::string text;
    EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, fallback->getVersionString(&text).getStatus());
    DataIPC request;
    DataIPC reply;
    EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, fallback->submitRequest(request, &reply).getStatus());
    int32_t result = 0;
    EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, fallback->registerCallback(nullptr, &result).getStatus());
    // The default object has no binder behind it, so it cannot be sent to a peer, yet it does not
    // count as remote.
    EXPECT_EQ(nullptr, fallback->asBinder().get());
    EXPECT_FALSE(fallback->isRemote());
}

}  // namespace
