/*
 * A growable array whose growth, shrinking and release all go through Resize. The first m_nCount
 * slots hold constructed elements and the rest of the capacity is raw memory. Code that writes the
 * public fields directly must keep that split, because Resize and the destructor rely on it to
 * know what to destroy. Growing past the capacity moves the block, which invalidates pointers,
 * references and iterators into it.
 */
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// Contiguous growable array with an explicit count, capacity and growth step. New elements are
// value-initialised (zero-filled, then constructed); owners read and write m_pItems directly.
template <class T> class CWArray {
  public:
    constexpr CWArray() noexcept = default;
    constexpr explicit CWArray(int32_t growStep) noexcept : m_nGrowStep(growStep) {}
    // A member-wise copy would leave two arrays freeing the same block.
    CWArray(const CWArray&) = delete;
    CWArray& operator=(const CWArray&) = delete;
    ~CWArray() { Resize(0); }

    // A negative count is ignored, and a growStep of -1 keeps the present step. Count 0 frees the
    // block, while any other shrink destroys the tail and keeps the capacity for later growth.
    void Resize(int32_t newCount, int32_t growStep = -1) {
        if (newCount < 0) return;
        if (growStep != -1) m_nGrowStep = growStep;
        if (newCount == 0) {
            if (m_pItems) {
                DestroyRange(m_pItems, m_nCount);
                Free(m_pItems);
            }
            m_pItems = nullptr;
            m_nCount = m_nCapacity = 0;
            return;
        }
        if (!m_pItems) {
            // The first allocation takes exactly what is asked for.
            m_pItems = Allocate(newCount);
            ConstructRange(m_pItems, newCount);
            m_nCount = m_nCapacity = newCount;
            return;
        }
        if (newCount <= m_nCapacity) {
            if (newCount > m_nCount)
                ConstructRange(m_pItems + m_nCount, newCount - m_nCount);
            else
                DestroyRange(m_pItems + newCount, m_nCount - newCount);
            m_nCount = newCount;
            return;
        }
        // A step of 0 means an eighth of the count, held between 4 and 1024: a full array of 8
        // grows to 12, one of 100 to 112.
        int32_t step = m_nGrowStep != 0 ? m_nGrowStep : std::clamp(m_nCount / 8, 4, 1024);
        // Computed in 64 bits because capacity plus step can pass INT32_MAX. A request beyond the
        // step gets just what it asks for.
        int64_t capacity = std::max<int64_t>(static_cast<int64_t>(m_nCapacity) + step, newCount);
        capacity = std::min<int64_t>(capacity, INT32_MAX);
        T* items = Allocate(static_cast<int32_t>(capacity));
        Relocate(items, m_pItems, m_nCount);
        ConstructRange(items + m_nCount, newCount - m_nCount);
        // Relocate has already ended the old elements, so only the memory is released; destroying
        // them here would do it twice.
        Free(m_pItems);
        m_pItems = items;
        m_nCapacity = static_cast<int32_t>(capacity);
        m_nCount = newCount;
    }

    // An index past the end grows the array and value-initialises the gap: writing index 5 with a
    // count of 2 creates elements 2 to 4 as well. A negative index is ignored.
    void PutAt(int32_t index, const T& element) {
        if (index < 0) return;
        if (index >= m_nCount) {
            // element may live in the block that the growth is about to move.
            T copy(element);
            Resize(index + 1);
            m_pItems[index] = std::move(copy);
            return;
        }
        m_pItems[index] = element;
    }

    int32_t Add(const T& element) {
        int32_t index = m_nCount;
        PutAt(index, element);
        return index;
    }

    static void ConstructRange(T* first, int32_t n) {
        if (n > 0) std::uninitialized_value_construct_n(first, n);
    }
    static void DestroyRange(T* first, int32_t n) {
        if (n > 0) std::destroy_n(first, n);
    }

    // The range check is an assert, so a build with NDEBUG indexes unchecked.
    T& operator[](int32_t index) {
        assert(index >= 0 && index < m_nCount);
        return m_pItems[index];
    }
    const T& operator[](int32_t index) const {
        assert(index >= 0 && index < m_nCount);
        return m_pItems[index];
    }
    int32_t GetCount() const { return m_nCount; }
    T* begin() { return m_pItems; }
    T* end() { return m_pItems + m_nCount; }
    const T* begin() const { return m_pItems; }
    const T* end() const { return m_pItems + m_nCount; }

    // Null exactly while the capacity is 0; Resize takes null as the sign to make a first
    // allocation.
    T* m_pItems = nullptr;
    int32_t m_nCount = 0;
    int32_t m_nCapacity = 0;
    int32_t m_nGrowStep = 0;

  private:
    // Memory from the aligned operator new must go back through the aligned delete with the same
    // alignment, as Free does. No constructor runs here.
    static T* Allocate(int32_t n) {
        return static_cast<T*>(
            ::operator new(sizeof(T) * static_cast<size_t>(n), std::align_val_t(alignof(T))));
    }
    static void Free(T* p) { ::operator delete(p, std::align_val_t(alignof(T))); }
    // Plain records move bitwise; anything else is move-constructed and the source destroyed.
    static void Relocate(T* to, T* from, int32_t n) {
        if (n <= 0) return;
        // Trivially copyable types have trivial destructors, so the old copies need no destroy
        // step.
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(to), static_cast<const void*>(from),
                        sizeof(T) * static_cast<size_t>(n));
        } else {
            std::uninitialized_move_n(from, n, to);
            std::destroy_n(from, n);
        }
    }
};
