#pragma once
// What every object of the software mixer shares as a DirectSound object: its
// reference count, and the answer for an interface it does not have. Any thread.

#include <atomic>

#include "platform/api/dsound.h"

namespace platform {

class RefCounted {
protected:
    ULONG addRef() { return ++refs_; }
    ULONG release() { return --refs_; }  // the caller frees the object at 0

private:
    std::atomic<ULONG> refs_{1};
};

inline HRESULT noSuchInterface(void** object)
{
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace platform
