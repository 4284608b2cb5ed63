// Named fields of fixed-size records: the records that peers send and receive (the
// handhelds' order entries, table lists and article lists) and the transaction record
// (trec.h names its fields with these templates). Nothing lays a compiler struct over the
// bytes: each field is an offset and a width checked at compile time against the record's
// size, read and written by copying bytes, little-endian, through a pointer to the record's
// first byte. A protocol names its records once, with their layout, in its own header.
#pragma once

#include <cstring>
#include <type_traits>

#include "app/core/jbcd.h"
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
  // Copies Len bytes from `src` into the field, or the field's bytes out to `dst`.
  void load(u8* rec, const void* src) const { std::memcpy(rec + Off, src, Len); }
  void store(const u8* rec, void* dst) const { std::memcpy(dst, rec + Off, Len); }
  void fill(u8* rec, u8 v) const { std::memset(rec + Off, v, Len); }
};

// A whole 9-byte Bcd (header byte included) at a fixed offset of a record of Size bytes.
template <u32 Size, u32 Off>
struct WireBcd : WireBytes<Size, Off, sizeof(Bcd)> {
  Bcd get(const u8* rec) const { return LoadBcd(rec + Off); }
  void set(u8* rec, const Bcd& v) const { StoreBcd(rec + Off, v); }
};

// A byte of flag bits at a fixed offset of a record of Size bytes.
template <u32 Size, u32 Off>
struct WireFlagByte : WireField<Size, Off, u8> {
  // Whether any of `bits` is set.
  bool has(const u8* rec, u8 bits) const { return (this->get(rec) & bits) != 0; }
  void mark(u8* rec, u8 bits) const { this->set(rec, static_cast<u8>(this->get(rec) | bits)); }
  void clear(u8* rec, u8 bits) const { this->set(rec, static_cast<u8>(this->get(rec) & ~bits)); }
  void toggle(u8* rec, u8 bits) const { this->set(rec, static_cast<u8>(this->get(rec) ^ bits)); }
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
