// The object and component bases that the serial component and the window
// stand on: a polymorphic root, and a component that has an owner and a name.
//
// An owner destroys the components it owns, in the order they were created,
// when it is itself destroyed. A component given an owner must therefore be
// created with new and must not be deleted by anyone else except explicitly:
// a component destroyed on its own first leaves its owner's list, so the owner
// never deletes it twice.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

class TComponent : public TObject {
public:
    // Registers with owner when it is not null.
    explicit TComponent(TComponent* owner);
    // Leaves the owner's list, then destroys the owned components in creation order.
    ~TComponent() override;

    TComponent* Owner() const { return owner_; }
    std::size_t ComponentCount() const { return components_.size(); }
    TComponent* Components(std::size_t index) const { return components_.at(index); }

    std::string Name;

protected:
    // Destroys every owned component now, first created first. The window
    // calls it from its own destructor when its owned components must go
    // before the rest of it does.
    void DestroyComponents();

private:
    void insert(TComponent* child);
    void remove(TComponent* child);

    TComponent* owner_;
    std::vector<TComponent*> components_;
};
