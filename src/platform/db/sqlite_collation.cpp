#include "platform/db/sqlite_collation.h"

#include <sqlite3.h>

#include "core/text.h"

namespace quillon::db::sqlite {

namespace {

// The length without the trailing spaces.
int WithoutTrailingSpaces(const unsigned char* text, int size) {
  while (size > 0 && text[size - 1] == ' ') --size;
  return size;
}

// The next code point of UTF-8 text at `at` (which moves past it), its letter case
// folded. A byte that begins no well-formed sequence stands for itself, so every text
// has one reading and the order stays total.
uint32_t NextFolded(const unsigned char* text, int size, int& at) {
  const unsigned char lead = text[at];
  if (lead < 0x80) {
    ++at;
    return lead >= 'A' && lead <= 'Z' ? lead + 32u : lead;
  }
  const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > size) {
    ++at;
    return 0x110000u + lead;  // beyond every code point
  }
  uint32_t code = lead & (0x7Fu >> length);
  for (int k = 1; k < length; ++k) {
    const unsigned char next = text[at + k];
    if ((next & 0xC0) != 0x80) {
      ++at;
      return 0x110000u + lead;
    }
    code = (code << 6) | (next & 0x3Fu);
  }
  at += length;
  return code <= 0xFFFF ? LowerChar(static_cast<char16_t>(code)) : code;
}

int Compare(void*, int a_size, const void* a, int b_size, const void* b) {
  return CompareCaseInsensitive(static_cast<const unsigned char*>(a), a_size, static_cast<const unsigned char*>(b),
                                b_size);
}

}  // namespace

int CompareCaseInsensitive(const unsigned char* a, int a_size, const unsigned char* b, int b_size) {
  a_size = WithoutTrailingSpaces(a, a_size);
  b_size = WithoutTrailingSpaces(b, b_size);
  int i = 0, j = 0;
  while (i < a_size && j < b_size) {
    // ASCII on both sides, the common case, byte by byte.
    if ((a[i] | b[j]) < 0x80) {
      if (a[i] != b[j]) {
        const unsigned x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32u : a[i];
        const unsigned y = b[j] >= 'A' && b[j] <= 'Z' ? b[j] + 32u : b[j];
        if (x != y) return x < y ? -1 : 1;
      }
      ++i, ++j;
      continue;
    }
    const uint32_t x = NextFolded(a, a_size, i);
    const uint32_t y = NextFolded(b, b_size, j);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a_size) return 1;
  if (j < b_size) return -1;
  return 0;
}

void RegisterCollation(sqlite3* db) {
  sqlite3_create_collation_v2(db, kCaseInsensitiveCollation, SQLITE_UTF8, nullptr, Compare, nullptr);
}

}  // namespace quillon::db::sqlite
