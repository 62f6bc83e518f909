// A binder object living in this process, made by AIBinder_new.
#pragma once

#include "objects/Binder.h"

class LocalBinder : public AIBinder {
  public:
    LocalBinder(const AIBinder_Class* clazz, void* args);
    ~LocalBinder() override;

    bool isRemote() const override {
        return false;
    }
    bool isAlive() const override {
        return true;
    }
    bool associateClass(const AIBinder_Class* wanted) override;
    binder_status_t transact(transaction_code_t code, AParcel* in, AParcel** out,
                             binder_flags_t flags) override;

    // Handles a transaction, from this process or a peer: the stand-in's own codes, then the
    // interface token check and the class's onTransact. in is read from its start.
    binder_status_t dispatch(transaction_code_t code, const AParcel* in, AParcel* out);

    void* getUserData() const {
        return userData;
    }

  protected:
    void onLastStrongRef() override;

  private:
    void* userData;
};
