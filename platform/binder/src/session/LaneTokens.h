// Service side: the connections that clients may open more lanes to. Each is named by a random
// token, which its client learnt from the service's hello and names again in a JoinLane frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "wire/Handshake.h"

class Connection;

class LaneTokens {
  public:
    using Token = std::array<uint8_t, handshake::kTokenSize>;

    // A new token, naming connection from now on.
    static Token issue(const std::shared_ptr<Connection>& connection);
    // The connection token names, if it still lives.
    static std::shared_ptr<Connection> find(const Token& token);
    // token names connection no more (nor a connection that is gone).
    static void withdraw(const Token& token, const Connection* connection);
};
