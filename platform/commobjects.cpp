#include "platform/commobjects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

#include "platform/commport.h"

namespace quellix::comm {
namespace {

using Key = std::uintptr_t;

struct Table {
    std::shared_mutex mutex;
    std::unordered_map<Key, std::shared_ptr<Object>> objects;
    // Handle values are never reused, so a stale handle can never reach a
    // newer object, and a cached entry for a value is always the same object.
    Key next = 0x1000;
};

Table& table() {
    static Table instance;
    return instance;
}

// Each thread remembers its last few lookups. The per-byte calls of a
// receive loop then find their port and event without touching the shared
// table: no lock, no reference count, only a check of the closed flag.
struct Cache {
    struct Entry {
        Key key = 0;
        std::shared_ptr<Object> object;
    };
    std::array<Entry, 4> entries;
    std::size_t last = 0;  // the entry the previous lookup used

    Object* find(Key key);
    Object* load(Key key);
};

thread_local Cache cache;

Object* Cache::find(Key key) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key != key) continue;
        if (entries[i].object->closed()) {
            entries[i] = Entry{};
            return nullptr;
        }
        last = i;
        return entries[i].object.get();
    }
    return load(key);
}

Object* Cache::load(Key key) {
    std::shared_ptr<Object> found;
    {
        std::shared_lock lock(table().mutex);
        auto at = table().objects.find(key);
        if (at != table().objects.end()) found = at->second;
    }
    if (!found || found->closed()) return nullptr;
    // Any entry but the one the previous lookup used may go: a call holds at
    // most two pointers from here, and the older one must stay valid.
    std::size_t slot = (last + 1) % entries.size();
    entries[slot] = Entry{key, std::move(found)};
    last = slot;
    return entries[slot].object.get();
}

}  // namespace

void Event::set() {
    if (signaled_.load(std::memory_order_acquire)) return;
    if (!signaled_.exchange(true, std::memory_order_seq_cst)) waiters_.wakeAllAfterSeqCst();
}

void Event::bind(const std::shared_ptr<Transfer>& transfer) {
    std::lock_guard lock(bindMutex_);
    transfer_ = transfer;
}

std::shared_ptr<Transfer> Event::boundTransfer() {
    std::lock_guard lock(bindMutex_);
    return transfer_.lock();
}

void Event::unbind(const Transfer* transfer) {
    std::lock_guard lock(bindMutex_);
    if (transfer_.lock().get() == transfer) transfer_.reset();
}

HANDLE addHandle(std::shared_ptr<Object> object) {
    std::unique_lock lock(table().mutex);
    Key key = table().next++;
    table().objects.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<Object> takeHandle(HANDLE handle) {
    std::unique_lock lock(table().mutex);
    auto at = table().objects.find(reinterpret_cast<Key>(handle));
    if (at == table().objects.end()) return nullptr;
    auto object = std::move(at->second);
    table().objects.erase(at);
    return object;
}

Object* find(HANDLE handle) {
    Object* object = cache.find(reinterpret_cast<Key>(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

Port* findPort(HANDLE handle) {
    Object* object = find(handle);
    if (object && object->kind() == Object::Kind::Port) return static_cast<Port*>(object);
    if (object) SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

Event* findEvent(HANDLE handle) {
    Object* object = find(handle);
    if (object && object->kind() == Object::Kind::Event) return static_cast<Event*>(object);
    if (object) SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace quellix::comm
