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
    std::array<Entry, 4> entries;  // most recently used first

    Object* find(Key key);
};

thread_local Cache cache;

Object* Cache::find(Key key) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].key != key) continue;
        if (entries[i].object->closed()) {
            entries[i] = Entry{};
            return nullptr;
        }
        std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i),
                    entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return entries[0].object.get();
    }
    std::shared_ptr<Object> found;
    {
        std::shared_lock lock(table().mutex);
        auto at = table().objects.find(key);
        if (at != table().objects.end()) found = at->second;
    }
    if (!found || found->closed()) return nullptr;
    // The least recently used entry goes; the one used by the previous lookup
    // of this call survives, which keeps its pointer valid.
    std::rotate(entries.begin(), entries.end() - 1, entries.end());
    entries[0] = Entry{key, std::move(found)};
    return entries[0].object.get();
}

}  // namespace

void Event::set() {
    if (signaled_.load(std::memory_order_acquire)) return;
    signaled_.store(true, std::memory_order_seq_cst);
    waiters_.wakeAll();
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
