// Named fields of the fixed-size records that peers send and receive (the handhelds' order
// entries, table lists and article lists). As with the transaction record (trec.h), nothing
// lays a compiler struct over the bytes: each field is an offset and a width checked at
// compile time against the record's size, read and written by copying bytes, little-endian,
// through a pointer to the record's first byte. A protocol names its records once, with
// their layout, in its own header.
#pragma once

#include <cstring>
#include <type_traits>

#include "app/core/memory.h"

// One integer at a fixed offset of a record of Size bytes.
template <u32 Size, u32 Off, class T>
struct WireField {
  static_assert(std::is_integral_v<T>);
  static_assert(Off + sizeof(T) <= Size, "field lies outside the record");
  static constexpr u32 offset = Off;
  static constexpr u32 size = sizeof(T);
  T get(const u8* rec) const { return LoadLe<T>(rec + Off); }
  void set(u8* rec, T v) const { StoreLe<T>(rec + Off, v); }
};

// One integer at a fixed offset of a record of Size bytes, most significant byte first (the
// records of the ordering app).
template <u32 Size, u32 Off, class T>
struct WireFieldBe {
  static_assert(std::is_integral_v<T>);
  static_assert(Off + sizeof(T) <= Size, "field lies outside the record");
  static constexpr u32 offset = Off;
  static constexpr u32 size = sizeof(T);
  T get(const u8* rec) const {
    std::make_unsigned_t<T> v = 0;
    for (u32 i = 0; i < sizeof(T); ++i)
      v = static_cast<std::make_unsigned_t<T>>((v << 8) | rec[Off + i]);
    return static_cast<T>(v);
  }
  void set(u8* rec, T v) const {
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (u32 i = sizeof(T); i-- > 0; u = static_cast<std::make_unsigned_t<T>>(u >> 8))
      rec[Off + i] = static_cast<u8>(u);
  }
};

// A run of Len bytes at a fixed offset of a record of Size bytes.
template <u32 Size, u32 Off, u32 Len>
struct WireBytes {
  static_assert(Off + Len <= Size, "bytes lie outside the record");
  static constexpr u32 offset = Off;
  static constexpr u32 size = Len;
  const u8* ptr(const u8* rec) const { return rec + Off; }
  u8* ptr(u8* rec) const { return rec + Off; }
};

// Count integers of one width, Step bytes apart from a fixed offset of a record of Size
// bytes (a price per level, an amount per kind). An index at or past Count reads 0 and
// writes nothing.
template <u32 Size, u32 Off, class T, u32 Count, u32 Step = sizeof(T)>
struct WireArray {
  static_assert(std::is_integral_v<T>);
  static_assert(Count >= 1 && Step >= sizeof(T));
  static_assert(Off + (Count - 1) * Step + sizeof(T) <= Size, "array lies outside the record");
  static constexpr u32 offset = Off;
  static constexpr u32 count = Count;
  T get(const u8* rec, u32 i) const { return i < Count ? LoadLe<T>(rec + Off + i * Step) : T{}; }
  void set(u8* rec, u32 i, T v) const {
    if (i < Count) StoreLe<T>(rec + Off + i * Step, v);
  }
};
