/*
 * Holds bytes by position rather than by slot: a position modulo the ring's size gives the slot,
 * and the bytes from head() up to tail_ are the ones held. Filling asks space() for room, writes
 * there and then calls commit(), which makes the bytes visible to the taking side. Taking copies
 * first and moves head_ afterwards, so a slot is not offered again while it is being read.
 * Positions survive install(), so a ring can be replaced by one of another size without touching
 * head_, tail_ or floor_.
 */
#include "platform/rxring.h"

#include <algorithm>
#include <cstring>

namespace quellix::comm {

RxRing::RxRing(std::size_t capacity) { install(capacity); }

// The consumer's head, never below the floor a clear has raised.
std::uint64_t RxRing::head() const {
    return std::max(head_.load(std::memory_order_acquire), floor_.load(std::memory_order_acquire));
}

std::size_t RxRing::count() const {
    std::uint64_t h = head();
    return static_cast<std::size_t>(tail_.load(std::memory_order_acquire) - h);
}

void RxRing::copyOut(const Ring& r, std::uint64_t from, char* out, std::size_t n) const {
    std::size_t at = static_cast<std::size_t>(from % r.size);
    if (n == 1) {
        *out = r.data[at];
        return;
    }
    // The run may wrap: with size 8, slot 6 and n 5, two bytes come from slots 6 and 7 and three
    // from slot 0 on.
    std::size_t first = std::min(n, r.size - at);
    std::memcpy(out, r.data.get() + at, first);
    std::memcpy(out + first, r.data.get(), n - first);
}

void RxRing::copyIn(Ring& r, std::uint64_t to, const char* in, std::size_t n) {
    std::size_t at = static_cast<std::size_t>(to % r.size);
    std::size_t first = std::min(n, r.size - at);
    std::memcpy(r.data.get() + at, in, first);
    std::memcpy(r.data.get(), in + first, n - first);
}

bool RxRing::tryTake(char* out, std::size_t n) {
    const Ring* before = ring();
    std::uint64_t h = head();
    std::uint64_t t = tail_.load(std::memory_order_acquire);
    if (t - h < n || ring() != before) return false;
    copyOut(*before, h, out, n);
    head_.store(h + n, std::memory_order_release);
    return true;
}

std::size_t RxRing::take(char* out, std::size_t n) {
    std::uint64_t h = head();
    n = std::min<std::size_t>(n, static_cast<std::size_t>(tail_.load(std::memory_order_acquire) - h));
    copyOut(*ring(), h, out, n);
    head_.store(h + n, std::memory_order_release);
    return n;
}

void RxRing::takeInto(std::string& out, std::size_t n) {
    std::size_t old = out.size();
    out.resize(old + std::min(n, count()));
    take(out.data() + old, out.size() - old);
}

char* RxRing::space(std::size_t& length) {
    Ring& r = *ring_.load(std::memory_order_relaxed);
    std::uint64_t t = tail_.load(std::memory_order_relaxed);
    std::size_t used = static_cast<std::size_t>(t - head());
    std::size_t at = static_cast<std::size_t>(t % r.size);
    // Only the run up to the ring's end is offered: with size 8, tail_ 14 and 3 bytes held, that
    // is 2 of the 5 free slots, and the rest follow from slot 0 after commit().
    length = used >= r.size ? 0 : std::min(r.size - used, r.size - at);
    return r.data.get() + at;
}

void RxRing::commit(std::size_t n) { tail_.fetch_add(n, std::memory_order_release); }

void RxRing::unread(std::string_view bytes) {
    if (bytes.empty()) return;
    std::size_t held = count();
    if (capacity() - held < bytes.size()) install(held + bytes.size());
    std::uint64_t h = head() - bytes.size();
    copyIn(*ring_.load(std::memory_order_relaxed), h, bytes.data(), bytes.size());
    // The floor has to come down along with the head, since head() takes the larger of the two and
    // would otherwise hide the returned bytes.
    floor_.store(h, std::memory_order_release);
    head_.store(h, std::memory_order_release);
}

void RxRing::clear() { floor_.store(tail_.load(std::memory_order_relaxed), std::memory_order_release); }

void RxRing::resize(std::size_t capacity) {
    // Shrinking stops at the bytes held, so none are lost.
    if (capacity != this->capacity()) install(std::max(capacity, count()));
}

// A new ring holding the same bytes at the same positions. The old one stays
// allocated: a consumer may still be looking at it (it will notice the change).
void RxRing::install(std::size_t size) {
    auto fresh = std::make_unique<Ring>(Ring{std::make_unique<char[]>(size), size});
    if (Ring* old = ring_.load(std::memory_order_relaxed)) {
        std::uint64_t h = head();
        std::size_t held = count();
        std::string bytes(held, '\0');
        copyOut(*old, h, bytes.data(), held);
        copyIn(*fresh, h, bytes.data(), held);
    }
    ring_.store(fresh.get(), std::memory_order_release);
    rings_.push_back(std::move(fresh));
}

}  // namespace quellix::comm
