#include "platform/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A component that records its destruction in a shared log.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::string name, std::vector<std::string>& log) : TComponent(owner), log_(log) {
        Name = std::move(name);
    }
    ~Probe() override { log_.push_back(Name); }

private:
    std::vector<std::string>& log_;
};

TEST(Component, OwnerDestroysItsComponentsInCreationOrder) {
    std::vector<std::string> log;
    auto* owner = new Probe(nullptr, "owner", log);
    auto* a = new Probe(owner, "a", log);
    new Probe(a, "a.1", log);
    new Probe(owner, "b", log);
    new Probe(owner, "c", log);
    ASSERT_EQ(owner->ComponentCount(), 3u);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(a->Owner(), owner);
    delete owner;
    // The owner's own destructor body runs first; each owned component takes
    // its own components with it before the next sibling goes.
    EXPECT_EQ(log, (std::vector<std::string>{"owner", "a", "a.1", "b", "c"}));
}

TEST(Component, ComponentDestroyedFirstLeavesItsOwner) {
    std::vector<std::string> log;
    auto* owner = new Probe(nullptr, "owner", log);
    auto* a = new Probe(owner, "a", log);
    new Probe(owner, "b", log);
    delete a;
    ASSERT_EQ(owner->ComponentCount(), 1u);
    EXPECT_EQ(owner->Components(0)->Name, "b");
    delete owner;  // must not delete a again (ASan would report it)
    EXPECT_EQ(log, (std::vector<std::string>{"a", "owner", "b"}));
}

TEST(Component, WithoutOwnerNothingRegisters) {
    std::vector<std::string> log;
    {
        Probe lone(nullptr, "lone", log);
        EXPECT_EQ(lone.Owner(), nullptr);
        EXPECT_EQ(lone.ComponentCount(), 0u);
    }
    EXPECT_EQ(log, std::vector<std::string>{"lone"});
}

}  // namespace
