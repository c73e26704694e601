#include "core/md5.h"

#include <bit>
#include <cstring>

namespace quillon {

namespace {

// The MD5 state and its block function. Blocks are sixteen 32-bit little-endian words.
struct Md5State {
  uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};

inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The round functions F and I, in forms that need one operation less than the
// textbook ones. G = (x & z) | (y & ~z) and H = x ^ y ^ z are written into their steps
// below: G's two halves never share a bit, so they are added one by one (which lets
// them run side by side), and H steps two at a time share the exclusive or of the two
// words they have in common.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

#define QUILLON_MD5_STEP(f, a, b, c, d, k, t, s) \
  a += f(b, c, d) + x[k] + t;                    \
  a = Rotl(a, s) + b;

#define QUILLON_MD5_G(a, b, c, d, k, t, s) \
  a += x[k] + t + (c & ~d);                \
  a += b & d;                              \
  a = Rotl(a, s) + b;

// Two H steps: (a, b, c, d) then (d, a, b, c); both use b ^ c.
#define QUILLON_MD5_HH(a, b, c, d, k1, t1, s1, k2, t2, s2) \
  {                                                        \
    const uint32_t bc = b ^ c;                             \
    a += (bc ^ d) + x[k1] + t1;                            \
    a = Rotl(a, s1) + b;                                   \
    d += (a ^ bc) + x[k2] + t2;                            \
    d = Rotl(d, s2) + a;                                   \
  }

void ProcessBlock(Md5State& st, const uint32_t* x) {
  uint32_t a = st.a, b = st.b, c = st.c, d = st.d;

  // Round 1.
  QUILLON_MD5_STEP(F, a, b, c, d, 0, 0xd76aa478, 7)
  QUILLON_MD5_STEP(F, d, a, b, c, 1, 0xe8c7b756, 12)
  QUILLON_MD5_STEP(F, c, d, a, b, 2, 0x242070db, 17)
  QUILLON_MD5_STEP(F, b, c, d, a, 3, 0xc1bdceee, 22)
  QUILLON_MD5_STEP(F, a, b, c, d, 4, 0xf57c0faf, 7)
  QUILLON_MD5_STEP(F, d, a, b, c, 5, 0x4787c62a, 12)
  QUILLON_MD5_STEP(F, c, d, a, b, 6, 0xa8304613, 17)
  QUILLON_MD5_STEP(F, b, c, d, a, 7, 0xfd469501, 22)
  QUILLON_MD5_STEP(F, a, b, c, d, 8, 0x698098d8, 7)
  QUILLON_MD5_STEP(F, d, a, b, c, 9, 0x8b44f7af, 12)
  QUILLON_MD5_STEP(F, c, d, a, b, 10, 0xffff5bb1, 17)
  QUILLON_MD5_STEP(F, b, c, d, a, 11, 0x895cd7be, 22)
  QUILLON_MD5_STEP(F, a, b, c, d, 12, 0x6b901122, 7)
  QUILLON_MD5_STEP(F, d, a, b, c, 13, 0xfd987193, 12)
  QUILLON_MD5_STEP(F, c, d, a, b, 14, 0xa679438e, 17)
  QUILLON_MD5_STEP(F, b, c, d, a, 15, 0x49b40821, 22)

  // Round 2.
  QUILLON_MD5_G(a, b, c, d, 1, 0xf61e2562, 5)
  QUILLON_MD5_G(d, a, b, c, 6, 0xc040b340, 9)
  QUILLON_MD5_G(c, d, a, b, 11, 0x265e5a51, 14)
  QUILLON_MD5_G(b, c, d, a, 0, 0xe9b6c7aa, 20)
  QUILLON_MD5_G(a, b, c, d, 5, 0xd62f105d, 5)
  QUILLON_MD5_G(d, a, b, c, 10, 0x02441453, 9)
  QUILLON_MD5_G(c, d, a, b, 15, 0xd8a1e681, 14)
  QUILLON_MD5_G(b, c, d, a, 4, 0xe7d3fbc8, 20)
  QUILLON_MD5_G(a, b, c, d, 9, 0x21e1cde6, 5)
  QUILLON_MD5_G(d, a, b, c, 14, 0xc33707d6, 9)
  QUILLON_MD5_G(c, d, a, b, 3, 0xf4d50d87, 14)
  QUILLON_MD5_G(b, c, d, a, 8, 0x455a14ed, 20)
  QUILLON_MD5_G(a, b, c, d, 13, 0xa9e3e905, 5)
  QUILLON_MD5_G(d, a, b, c, 2, 0xfcefa3f8, 9)
  QUILLON_MD5_G(c, d, a, b, 7, 0x676f02d9, 14)
  QUILLON_MD5_G(b, c, d, a, 12, 0x8d2a4c8a, 20)

  // Round 3.
  QUILLON_MD5_HH(a, b, c, d, 5, 0xfffa3942, 4, 8, 0x8771f681, 11)
  QUILLON_MD5_HH(c, d, a, b, 11, 0x6d9d6122, 16, 14, 0xfde5380c, 23)
  QUILLON_MD5_HH(a, b, c, d, 1, 0xa4beea44, 4, 4, 0x4bdecfa9, 11)
  QUILLON_MD5_HH(c, d, a, b, 7, 0xf6bb4b60, 16, 10, 0xbebfbc70, 23)
  QUILLON_MD5_HH(a, b, c, d, 13, 0x289b7ec6, 4, 0, 0xeaa127fa, 11)
  QUILLON_MD5_HH(c, d, a, b, 3, 0xd4ef3085, 16, 6, 0x04881d05, 23)
  QUILLON_MD5_HH(a, b, c, d, 9, 0xd9d4d039, 4, 12, 0xe6db99e5, 11)
  QUILLON_MD5_HH(c, d, a, b, 15, 0x1fa27cf8, 16, 2, 0xc4ac5665, 23)

  // Round 4.
  QUILLON_MD5_STEP(I, a, b, c, d, 0, 0xf4292244, 6)
  QUILLON_MD5_STEP(I, d, a, b, c, 7, 0x432aff97, 10)
  QUILLON_MD5_STEP(I, c, d, a, b, 14, 0xab9423a7, 15)
  QUILLON_MD5_STEP(I, b, c, d, a, 5, 0xfc93a039, 21)
  QUILLON_MD5_STEP(I, a, b, c, d, 12, 0x655b59c3, 6)
  QUILLON_MD5_STEP(I, d, a, b, c, 3, 0x8f0ccc92, 10)
  QUILLON_MD5_STEP(I, c, d, a, b, 10, 0xffeff47d, 15)
  QUILLON_MD5_STEP(I, b, c, d, a, 1, 0x85845dd1, 21)
  QUILLON_MD5_STEP(I, a, b, c, d, 8, 0x6fa87e4f, 6)
  QUILLON_MD5_STEP(I, d, a, b, c, 15, 0xfe2ce6e0, 10)
  QUILLON_MD5_STEP(I, c, d, a, b, 6, 0xa3014314, 15)
  QUILLON_MD5_STEP(I, b, c, d, a, 13, 0x4e0811a1, 21)
  QUILLON_MD5_STEP(I, a, b, c, d, 4, 0xf7537e82, 6)
  QUILLON_MD5_STEP(I, d, a, b, c, 11, 0xbd3af235, 10)
  QUILLON_MD5_STEP(I, c, d, a, b, 2, 0x2ad7d2bb, 15)
  QUILLON_MD5_STEP(I, b, c, d, a, 9, 0xeb86d391, 21)

  st.a += a;
  st.b += b;
  st.c += c;
  st.d += d;
}

#undef QUILLON_MD5_STEP
#undef QUILLON_MD5_G
#undef QUILLON_MD5_HH

// Reads 64 bytes as sixteen little-endian words.
inline void LoadWords(const uint8_t* p, uint32_t* x) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, p, 64);
    return;
  }
  for (int i = 0; i < 16; ++i) {
    x[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
           static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
  }
}

// The low bytes of 64 code units as sixteen little-endian words.
inline void LoadWords(const char16_t* p, uint32_t* x) {
  uint8_t bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(p[i]);
  LoadWords(bytes, x);
}

// Pads the last partial block (`tail` holds `size % 64` bytes already) and finishes.
Md5Digest Finish(Md5State& st, uint8_t* tail, size_t tail_size, uint64_t total_bytes) {
  uint32_t x[16];
  tail[tail_size++] = 0x80;
  if (tail_size > 56) {
    std::memset(tail + tail_size, 0, 64 - tail_size);
    LoadWords(tail, x);
    ProcessBlock(st, x);
    tail_size = 0;
  }
  std::memset(tail + tail_size, 0, 56 - tail_size);
  const uint64_t bits = total_bytes * 8;
  for (int i = 0; i < 8; ++i) tail[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
  LoadWords(tail, x);
  ProcessBlock(st, x);

  Md5Digest out;
  const uint32_t words[4] = {st.a, st.b, st.c, st.d};
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 4; ++i) out[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  }
  return out;
}

template <typename Unit>
Md5Digest Digest(const Unit* data, size_t size) {
  Md5State st;
  uint32_t x[16];
  size_t done = 0;
  for (; size - done >= 64; done += 64) {
    LoadWords(data + done, x);
    ProcessBlock(st, x);
  }
  uint8_t tail[64];
  const size_t rest = size - done;
  for (size_t i = 0; i < rest; ++i) tail[i] = static_cast<uint8_t>(data[done + i]);
  return Finish(st, tail, rest, size);
}

}  // namespace

Md5Digest Md5(const uint8_t* data, size_t size) { return Digest(data, size); }

Md5Digest Md5(TextView text) { return Digest(text.data(), text.size()); }

Text Md5Hex(const Md5Digest& digest) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  Text out(32, u'0');
  for (size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

Text Md5Hex(TextView text) { return Md5Hex(Md5(text)); }

}  // namespace quillon
