#include "platform/component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->insert(this);
}

TComponent::~TComponent() {
    if (owner_ != nullptr) owner_->remove(this);
    DestroyComponents();
}

void TComponent::DestroyComponents() {
    // Each child is taken off the list before it is deleted, so its own
    // destructor finds no owner to leave and a child that creates or destroys
    // siblings while going cannot invalidate this loop.
    while (!components_.empty()) {
        TComponent* child = components_.front();
        components_.erase(components_.begin());
        child->owner_ = nullptr;
        delete child;
    }
}

void TComponent::insert(TComponent* child) { components_.push_back(child); }

void TComponent::remove(TComponent* child) {
    auto it = std::find(components_.begin(), components_.end(), child);
    if (it != components_.end()) components_.erase(it);
}
