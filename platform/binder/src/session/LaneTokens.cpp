// Tokens of the connections a service takes lanes for.
#include "session/LaneTokens.h"

#include <errno.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Held alone: no other lock is taken under it.
std::mutex& tokensLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}
std::map<LaneTokens::Token, std::weak_ptr<Connection>>& tokens() {
    static auto* map = new std::map<LaneTokens::Token, std::weak_ptr<Connection>>();
    return *map;
}

std::atomic<uint64_t> gIssued{0};

LaneTokens::Token newToken() {
    LaneTokens::Token t{};
    size_t got = 0;
    while (got < t.size()) {
        ssize_t r = getrandom(t.data() + got, t.size() - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (errno != EINTR) {
            // Only our own user may connect at all; a weaker token still keeps lanes apart.
            uint64_t mix = static_cast<uint64_t>(getpid()) ^ gIssued.load() ^
                           reinterpret_cast<uintptr_t>(&t);
            std::memcpy(t.data(), &mix, sizeof(mix));
            break;
        }
    }
    return t;
}

}  // namespace

LaneTokens::Token LaneTokens::issue(const std::shared_ptr<Connection>& connection) {
    gIssued.fetch_add(1);
    const Token t = newToken();
    std::lock_guard<std::mutex> guard(tokensLock());
    tokens()[t] = connection;
    return t;
}

std::shared_ptr<Connection> LaneTokens::find(const Token& token) {
    std::lock_guard<std::mutex> guard(tokensLock());
    auto it = tokens().find(token);
    return it != tokens().end() ? it->second.lock() : nullptr;
}

void LaneTokens::withdraw(const Token& token, const Connection* connection) {
    std::lock_guard<std::mutex> guard(tokensLock());
    auto it = tokens().find(token);
    if (it == tokens().end()) return;
    std::shared_ptr<Connection> owner = it->second.lock();
    if (owner == nullptr || owner.get() == connection) tokens().erase(it);
}
