// The broker's name looked up without blocking the thread that asks, so a
// name service that does not answer cannot hold the publisher's thread (and
// with it the end of a run): the publisher looks at it between its other
// work and gives up after its time-out. glibc's getaddrinfo_a does the
// lookup on a thread of its own.
#pragma once

#include <memory>
#include <string>

namespace quellix::publish {

class NameLookup {
public:
    enum class State { Pending, Found, Failed };

    // Starts looking host up; a numeric address is found at once.
    explicit NameLookup(const std::string& host);
    // Cancels a lookup still pending. One the resolver is already working on
    // cannot be cancelled: its request is left to it (a few hundred bytes,
    // once per abandoned lookup) rather than freed under it.
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    State state();
    // Why it failed, once Failed.
    std::string error() const { return error_; }

private:
    struct Request;
    Request* request_ = nullptr;  // null for a numeric address or a failed start
    State state_ = State::Pending;
    std::string error_;
};

}  // namespace quellix::publish
