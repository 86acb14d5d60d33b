// FreeMemAndNil: releases a heap block held through a plain pointer.
//
// For the few places that keep a block from std::malloc (or std::calloc /
// std::realloc) in a raw pointer: frees it when the pointer is set and clears
// the pointer, so a second call does nothing.
#pragma once

#include <cstdlib>

namespace tarn {

template <typename T>
void FreeMemAndNil(T*& block) {
  if (block != nullptr) {
    std::free(const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
  }
}

}  // namespace tarn
