/*
 * Runs at most one getaddrinfo_a request per object and tells how it stands without waiting. The
 * constructor starts it, state() polls until it settles and then keeps the outcome, and the
 * destructor frees it or leaves it behind. The addresses found are not handed out.
 */
#include "publish/namelookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <cstring>

namespace quellix::publish {

// The resolver works on the block, which points to host and hints, so all three stay together on
// the heap until it is done.
struct NameLookup::Request {
    std::string host;
    addrinfo hints{};
    gaicb block{};
};

namespace {

bool numeric(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

NameLookup::NameLookup(const std::string& host) {
    if (numeric(host)) {
        state_ = State::Found;
        return;
    }
    request_ = new Request{host, {}, {}};
    request_->hints.ai_socktype = SOCK_STREAM;
    request_->block.ar_name = request_->host.c_str();
    request_->block.ar_request = &request_->hints;
    gaicb* list[] = {&request_->block};
    if (const int rc = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr); rc != 0) {
        error_ = ::gai_strerror(rc);
        state_ = State::Failed;
        delete request_;
        request_ = nullptr;
    }
}

NameLookup::~NameLookup() {
    if (request_ == nullptr) return;
    // A lookup that finished since the last state() call cannot be cancelled either, but gai_error
    // then no longer says in progress, so it is freed below.
    if (state_ == State::Pending && ::gai_cancel(&request_->block) != EAI_CANCELED &&
        ::gai_error(&request_->block) == EAI_INPROGRESS)
        return;  // the resolver still holds it: left to it
    if (request_->block.ar_result != nullptr) ::freeaddrinfo(request_->block.ar_result);
    delete request_;
}

NameLookup::State NameLookup::state() {
    if (state_ != State::Pending || request_ == nullptr) return state_;
    const int rc = ::gai_error(&request_->block);
    if (rc == EAI_INPROGRESS) return state_;
    if (rc == 0) {
        state_ = State::Found;
    } else {
        error_ = ::gai_strerror(rc);
        state_ = State::Failed;
    }
    return state_;
}

}  // namespace quellix::publish
