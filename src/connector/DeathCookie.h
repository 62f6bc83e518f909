// A death link's cookie: one per link, made when the connector links and freed when the link
// ends (the death recipient's onUnlinked), whichever way it ends. It refers to the connector
// weakly, so a notice that races the connector's destruction finds it gone instead of using
// freed memory. Library-internal.
#pragma once

#include <memory>

#include "NoticeGate.h"

class CameraProviderConnectorAidl;

struct DeathCookie {
    std::weak_ptr<CameraProviderConnectorAidl> connector;
    std::shared_ptr<NoticeGate> notices;
};
