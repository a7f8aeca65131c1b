// The port's receive buffer: a ring of bytes with monotonic 64-bit positions.
//
// One thread at a time consumes (reads are serialised by the program, as with
// any port), and the bytes it takes one at a time are taken without a lock or
// any atomic read-modify-write: tryTake() only loads the positions and stores
// the new head. Everything else (filling, giving bytes back, clearing,
// resizing) runs under the port's receive lock, and the consumer's slow path
// takes that lock too.
//
// Safety with respect to tryTake(): slots are reused by fill() only after the
// consumer has published a head past them; a clear does not move the head
// (a late store of the consumer would undo it) but raises a floor under it;
// a resize installs a new ring and keeps the old one until the port goes,
// and tryTake() gives up when it sees the ring change while it looked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::comm {

class RxRing {
public:
    explicit RxRing(std::size_t capacity);

    // Bytes held; exact for the consumer, a snapshot for anyone else.
    std::size_t count() const;
    // Takes exactly `n` bytes if that many are held; false (nothing taken)
    // otherwise. The consumer's lock-free path.
    bool tryTake(char* out, std::size_t n);

    // With the receive lock held:
    std::size_t capacity() const { return ring()->size; }
    std::size_t take(char* out, std::size_t n);
    void takeInto(std::string& out, std::size_t n);
    // The free space into which the next bytes go (empty when full), and
    // the handing over of the `n` bytes that were put there.
    char* space(std::size_t& length);
    void commit(std::size_t n);
    // Puts bytes back in front of those held, as if they had not been taken.
    void unread(std::string_view bytes);
    void clear();
    void resize(std::size_t capacity);

private:
    struct Ring {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };
    const Ring* ring() const { return ring_.load(std::memory_order_acquire); }
    std::uint64_t head() const;
    void copyOut(const Ring& r, std::uint64_t from, char* out, std::size_t n) const;
    void copyIn(Ring& r, std::uint64_t to, const char* in, std::size_t n);
    void install(std::size_t size);

    std::vector<std::unique_ptr<Ring>> rings_;  // the current one last
    std::atomic<Ring*> ring_{nullptr};
    std::atomic<std::uint64_t> head_{0}, tail_{0}, floor_{0};
};

}  // namespace quellix::comm
