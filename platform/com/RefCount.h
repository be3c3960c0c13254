#pragma once

#include <atomic>
#include <cstdint>

// The thread-safe reference count of a COM-style object; starts with the
// creator's reference.
class RefCount {
public:
    uint32_t increment() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t decrement() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32_t value() const noexcept { return count_.load(std::memory_order_acquire); }

    // Release() of the object that holds this count: drops one reference and
    // deletes owner at zero. Returns the new count.
    template <typename T> uint32_t release(T* owner) noexcept
    {
        const uint32_t count = decrement();
        if (count == 0)
            delete owner;
        return count;
    }

private:
    std::atomic<uint32_t> count_{1};
};
