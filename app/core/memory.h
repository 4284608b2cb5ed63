// The register's four memories and the typed fields through which code reaches them.
//
// AM (application memory, 5111 bytes, file jpos.jap), TM (text memory, 10388 bytes, file
// jpos.j00) and WM (work memory, 57955 bytes, never stored) are plain byte images. Their
// byte offsets are file and wire formats (the PC link moves AM and TM whole), so nothing
// lays a compiler struct over them: every field that code touches has one named, typed
// definition in am.h, tm.h or wm.h, built from the templates below, and is read and
// written by copying bytes (little-endian unless a field says otherwise, odd offsets
// allowed). The 8 MiB data memory (file jpos.d00) is reached only through DataOffset,
// ReadData and WriteData (datamem.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

inline constexpr std::size_t AM_SIZE = 5111;
inline constexpr std::size_t TM_SIZE = 10388;
inline constexpr std::size_t WM_SIZE = 57955;

extern u8 AM[AM_SIZE];
extern u8 TM[TM_SIZE];
extern u8 WM[WM_SIZE];

enum class Region : u8 { Am, Tm, Wm };

// The generation of the settings: one more with every change of AM, so that what is worked
// out from the settings (whether the record files are consistent) is kept until they change.
// The typed fields, StoreLe on AM, SetParam and SetOption count their own writes; code that
// writes AM through a pointer or a reference (a load, an upload, a program) calls AmChanged
// after it.
inline std::uint64_t AmGenerationCount = 0;
inline void AmChanged() {
  ++AmGenerationCount;
}
inline std::uint64_t AmGeneration() {
  return AmGenerationCount;
}
// Puts a whole settings image in place of AM: its first AM_SIZE bytes (a shorter image
// leaves the bytes of AM behind it as they were), and a new generation of the settings.
void LoadAm(std::span<const u8> image);

constexpr std::size_t RegionSize(Region r) {
  return r == Region::Am ? AM_SIZE : r == Region::Tm ? TM_SIZE : WM_SIZE;
}
inline u8* RegionBase(Region r) {
  return r == Region::Am ? AM : r == Region::Tm ? TM : WM;
}

// Little-endian load and store of an unsigned or signed integer at any address.
template <class T>
inline T LoadLe(const u8* p) {
  using U = std::make_unsigned_t<T>;
  U v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return static_cast<T>(v);
}
template <class T>
inline void StoreLe(u8* p, T value) {
  using U = std::make_unsigned_t<T>;
  U v = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
// The same for an unsigned value of a memory whose offset and width (0-4 bytes) settings or
// tables give at run time: LoadLe gives 0, and StoreLe writes nothing, when the `size` bytes
// do not lie wholly inside the memory. StoreLe writes the low `size` bytes of value; a width
// above 4 reads and writes the low 4 bytes only.
inline u32 LoadLe(Region r, u32 offset, u32 size) {
  if (offset >= RegionSize(r) || size > RegionSize(r) - offset) return 0;
  u8 le[sizeof(u32)] = {};
  std::memcpy(le, RegionBase(r) + offset, size < sizeof le ? size : sizeof le);
  return LoadLe<u32>(le);
}
inline void StoreLe(Region r, u32 offset, u32 size, u32 value) {
  if (offset >= RegionSize(r) || size > RegionSize(r) - offset) return;
  u8 le[sizeof(u32)];
  StoreLe<u32>(le, value);
  std::memcpy(RegionBase(r) + offset, le, size < sizeof le ? size : sizeof le);
  if (r == Region::Am) AmChanged();
}

// One integer field at a fixed offset of a memory.
template <Region R, u32 Off, class T>
struct Field {
  static_assert(std::is_integral_v<T>);
  static_assert(Off + sizeof(T) <= RegionSize(R), "field lies outside its memory");
  static constexpr u32 offset = Off;
  static constexpr u32 size = sizeof(T);
  T get() const { return LoadLe<T>(RegionBase(R) + Off); }
  void set(T v) const {
    StoreLe<T>(RegionBase(R) + Off, v);
    if constexpr (R == Region::Am) AmChanged();
  }
  u8* ptr() const { return RegionBase(R) + Off; }
};

// The bits under Mask (one run of set bits) of an integer field at a fixed offset: read
// shifted down to bit 0, written without touching the field's other bits (a value wider than
// the run keeps its low bits).
template <Region R, u32 Off, class T, T Mask>
struct BitsField {
  static_assert(std::is_unsigned_v<T>);
  static constexpr u32 offset = Off;
  static constexpr T mask = Mask;
  static constexpr int shift = std::countr_zero(Mask);
  static_assert(Mask != 0 && std::has_single_bit((static_cast<std::uint64_t>(Mask) >> shift) + 1),
                "the bits are one run");
  T get() const { return static_cast<T>((Field<R, Off, T>{}.get() & Mask) >> shift); }
  void set(T v) const {
    const Field<R, Off, T> field;
    field.set(static_cast<T>((field.get() & ~Mask) | ((v << shift) & Mask)));
  }
};

// A table of Count integers at a fixed offset. An index outside the table reads 0 and
// writes nothing: indices often come from settings or peers.
template <Region R, u32 Off, u32 Count, class T>
struct ArrayField {
  static_assert(std::is_integral_v<T>);
  static_assert(Off + sizeof(T) * Count <= RegionSize(R), "table lies outside its memory");
  static constexpr u32 offset = Off;
  static constexpr u32 count = Count;
  static constexpr u32 size = sizeof(T) * Count;
  T get(std::size_t i) const {
    return i < Count ? LoadLe<T>(RegionBase(R) + Off + sizeof(T) * i) : T{};
  }
  void set(std::size_t i, T v) const {
    if (i >= Count) return;
    StoreLe<T>(RegionBase(R) + Off + sizeof(T) * i, v);
    if constexpr (R == Region::Am) AmChanged();
  }
  u8* ptr() const { return RegionBase(R) + Off; }
};

// A run of Len bytes at a fixed offset (texts, Bcd numbers, records).
template <Region R, u32 Off, u32 Len>
struct Bytes {
  static_assert(Off + Len <= RegionSize(R), "bytes lie outside their memory");
  static constexpr u32 offset = Off;
  static constexpr u32 size = Len;
  u8* ptr() const { return RegionBase(R) + Off; }
  u8& operator[](std::size_t i) const { return RegionBase(R)[Off + (i < Len ? i : Len - 1)]; }
  void fill(u8 v) const {
    std::memset(ptr(), v, Len);
    if constexpr (R == Region::Am) AmChanged();
  }
  void load(const void* src) const {
    std::memcpy(ptr(), src, Len);
    if constexpr (R == Region::Am) AmChanged();
  }
  void store(void* dst) const { std::memcpy(dst, ptr(), Len); }
  // The text up to the first NUL, never longer than the field.
  std::string_view text() const {
    const char* p = reinterpret_cast<const char*>(ptr());
    std::size_t n = 0;
    while (n < Len && p[n] != 0) ++n;
    return {p, n};
  }
};

template <u32 Off>
using AmU8 = Field<Region::Am, Off, u8>;
template <u32 Off>
using AmU16 = Field<Region::Am, Off, u16>;
template <u32 Off>
using AmU32 = Field<Region::Am, Off, u32>;
template <u32 Off>
using WmU8 = Field<Region::Wm, Off, u8>;
template <u32 Off>
using WmU16 = Field<Region::Wm, Off, u16>;
template <u32 Off>
using WmU32 = Field<Region::Wm, Off, u32>;
template <u32 Off>
using WmI32 = Field<Region::Wm, Off, i32>;
template <u32 Off, u16 Mask>
using WmU16Bits = BitsField<Region::Wm, Off, u16, Mask>;
template <u32 Off, u32 Len>
using AmBytes = Bytes<Region::Am, Off, Len>;
template <u32 Off, u32 Len>
using WmBytes = Bytes<Region::Wm, Off, Len>;
template <u32 Off, u32 Len>
using TmBytes = Bytes<Region::Tm, Off, Len>;
// A 9-byte Bcd number stored in a memory (the Bcd type itself is in jbcd.h).
template <u32 Off>
using WmBcd = Bytes<Region::Wm, Off, 9>;
template <u32 Off>
using AmBcd = Bytes<Region::Am, Off, 9>;

// System parameters P1..P256 (one byte each): P1-P128 at AM 2162.., P129-P256 at AM 4382...
// A number outside 1..256 reads 0 and writes nothing.
u8 Param(int n);
void SetParam(int n, u8 value);
// The AM offset of the byte of parameter n (1..256) and of the byte holding option n
// (1..1024, its bit (n - 1) mod 8); -1 outside those ranges. For images of AM other than AM
// itself (the factory image).
int ParamOffset(int n);
int OptionOffset(int n);

// System options 1..1024 (one bit each): option n is bit (n-1) mod 8 of option byte
// (n-1) div 8; option bytes 0-63 at AM 2290.., 64-127 at AM 4684... Returns 0 or 1; a
// number outside 1..1024 reads 0 and writes nothing.
int Option(int n);
void SetOption(int n, bool on);
// The number of the option kept in bit `bit` (0-7) of option byte `am_byte` (AM 2290-2353
// or 4684-4747): OptionNumber(2329, 7) is option 320.
constexpr int OptionNumber(u32 am_byte, int bit) {
  return am_byte >= 4684 ? 513 + static_cast<int>(am_byte - 4684) * 8 + bit
                         : static_cast<int>(am_byte - 2290) * 8 + bit + 1;
}
static_assert(OptionNumber(2290, 0) == 1 && OptionNumber(2353, 7) == 512 &&
              OptionNumber(4684, 0) == 513);

// Deferred-save flags: POS_Update non-zero when stored data changed and is to be saved: 1
// as every write into the data memory sets it (and code that changes AM or TM), then the
// tick at which the wait of the deferred save began (POS_Check); POS_Update_2 non-zero when
// AM and TM are to be saved too.
extern u16 POS_Update;
extern u16 POS_Update_2;
