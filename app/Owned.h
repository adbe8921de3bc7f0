#pragma once
#include <memory>
#include <utility>

// Sole ownership of an object whose class may be only forward-declared where
// the owner is destroyed: the deleter is captured when the object is made, so
// the controller's header does not need every collaborator's definition.
struct OwnedDeleter {
    void (*destroy)(void*) = nullptr;
    template <class T>
    void operator()(T* p) const
    {
        if (p && destroy)
            destroy(const_cast<void*>(static_cast<const void*>(p)));
    }
};

template <class T>
using Owned = std::unique_ptr<T, OwnedDeleter>;

template <class T>
Owned<T> adoptOwned(T* p)
{
    return Owned<T>(p, OwnedDeleter{[](void* q) { delete static_cast<T*>(q); }});
}

template <class T, class... Args>
Owned<T> makeOwned(Args&&... args)
{
    return adoptOwned(new T(std::forward<Args>(args)...));
}
