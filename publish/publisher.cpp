#include "publish/publisher.h"

#include <mosquitto.h>
#include <utility>

#include "platform/host.h"

namespace quellix::publish {

namespace {

using namespace std::chrono_literals;

std::string where(const Broker& b) { return brokerAddress(b); }

}  // namespace

std::string hostName() { return host::name(); }

Publisher::Publisher(PublisherConfig config)
    : config_(std::move(config)),
      prefix_(config_.broker.prefix.empty() ? defaultPrefix(hostName()) : config_.broker.prefix),
      queue_(config_.queueBound, config_.spool) {}

Publisher::~Publisher() {
    end();
    // Made by prepare() but never handed to a thread.
    if (mosq_ != nullptr) mosquitto_destroy(mosq_);
}

void Publisher::say(const std::string& text) const {
    if (config_.say) config_.say(text);
}

void Publisher::launch() {
    if (thread_.joinable() || mosq_ == nullptr) return;
    thread_ = std::thread([this] { serve(); });
}

// The first attempt's outcome, waited for at most answerWithin: made,
// refused (the thread is ended then), or neither yet.
Publisher::Start Publisher::start(std::string& reason) {
    if (mosq_ == nullptr && !prepare(reason)) return Start::Refused;
    launch();
    const auto until = std::chrono::steady_clock::now() + config_.answerWithin;
    const auto stopAsked = [this] { return config_.stopAsked && config_.stopAsked(); };
    std::unique_lock lock(mutex_);
    while (report_.attempts == 0 && std::chrono::steady_clock::now() < until && !stopAsked())
        changed_.wait_for(lock, 20ms);
    if (report_.connected) return Start::Connected;
    if (report_.refusal.empty()) return Start::Trying;
    reason = report_.refusal;
    lock.unlock();
    end();
    return Start::Refused;
}

std::string Publisher::refusal() const {
    std::lock_guard lock(mutex_);
    return report_.refusal;
}

void Publisher::reading(std::string_view name, const Row& row) { reading(name, RowTexts::of(row)); }

// The row's topic and payload are made here, on the row's thread, so the
// connection thread only sends. The payload is the JSON line's object from
// the very texts the file took.
void Publisher::reading(std::string_view name, const RowTexts& texts) {
    Message m;
    m.topic.reserve(prefix_.size() + name.size() + 10);
    m.topic.append(prefix_).append("/").append(name).append("/reading");
    appendJsonObject(m.payload, texts, name);
    handOver(std::move(m));
}

void Publisher::retained(std::string topic, std::string payload) {
    handOver(Message{std::move(topic), std::move(payload), true, 0});
}

// The inbox keeps the queue's bound too, so rows made while the connection
// thread is busy connecting cannot grow without end; its own drops are
// counted with the queue's.
void Publisher::handOver(Message message) {
    std::unique_lock lock(mutex_);
    inbox_.rows.push_back(std::move(message));
    if (inbox_.rows.size() > config_.queueBound) {
        inbox_.rows.pop_front();
        ++inbox_.dropped;
    }
    wake(lock);
}

void Publisher::status(std::string_view name, std::string_view state) {
    std::unique_lock lock(mutex_);
    inbox_.states.emplace_back(std::string(name), std::string(state));
    wake(lock);
}

// Under mutex_, which it lets go: one wake-up on its way is enough, however
// many rows come before the connection thread takes them.
void Publisher::wake(std::unique_lock<std::mutex>& lock) {
    const bool signal = !woken_;
    woken_ = true;
    lock.unlock();
    if (signal) sleeper_.wake();
}

void Publisher::stop(std::chrono::milliseconds within) {
    if (!thread_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        inbox_.ending = true;
        wake(lock);
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, within, [this] { return report_.drained || !report_.connected; });
    }
    end();
    const Counts c = counts();
    say("published " + std::to_string(c.acknowledged) + " rows to the broker at " + where(config_.broker) + " under " +
        prefix_);
    if (c.waiting > 0) say(std::to_string(c.waiting) + " rows were not delivered to the broker");
    if (c.dropped > 0) say(std::to_string(c.dropped) + " rows were dropped while the broker was away too long");
}

// Asks the connection thread to disconnect and end, and joins it.
void Publisher::end() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        inbox_.quit = true;
        wake(lock);
    }
    thread_.join();
}

Publisher::Counts Publisher::counts() const {
    std::lock_guard lock(mutex_);
    Counts c = report_.counts;
    c.waiting += inbox_.rows.size();
    c.dropped += inbox_.dropped;
    return c;
}

}  // namespace quellix::publish
