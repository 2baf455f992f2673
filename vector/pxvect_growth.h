// How the object heap and the drawing list grow: when the count reaches a multiple of 512,
// room for 522 more.
#pragma once

#include <cstddef>
#include <vector>

// The room the lists have after growing one by one to Count entries.
inline size_t ObjectListRoom(size_t Count) { return Count == 0 ? 0 : (Count - 1) / 512 * 512 + 522; }

// Before appending one entry.
template <class T>
void GrowForAppend(std::vector<T>& List) {
  if (List.size() % 512 == 0) List.reserve(List.size() + 522);
}

// Before appending Count entries one by one: the room they would end with, taken at once.
template <class T>
void GrowForAppends(std::vector<T>& List, size_t Count) {
  List.reserve(ObjectListRoom(List.size() + Count));
}
