#pragma once
// An allocator for large byte buffers that go back to the system as soon as they are
// freed. A block of kOwnMappingBytes or more is a mapping of its own, made and
// unmapped here. The C library maps such a block too, but freeing it raises the size
// from which it maps blocks; later blocks of about that size then come from the heap
// of the thread that asked, and the free top of a thread's heap is not given back.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace penrik {

inline constexpr std::size_t kOwnMappingBytes = std::size_t{1} << 20;

template <class T>
struct OwnMappingAllocator {
  using value_type = T;

  OwnMappingAllocator() noexcept = default;
  template <class U>
  OwnMappingAllocator(const OwnMappingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t size = n * sizeof(T);
    if (size < kOwnMappingBytes) return static_cast<T*>(::operator new(size));
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t n) noexcept {
    const std::size_t size = n * sizeof(T);
    if (size < kOwnMappingBytes) {
      ::operator delete(block);
    } else {
      ::munmap(block, size);
    }
  }

  template <class U>
  bool operator==(const OwnMappingAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace penrik
