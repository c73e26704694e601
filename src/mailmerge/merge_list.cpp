#include "mailmerge/merge_list.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quillon {

namespace {

// A double's value as a text that tells every two doubles apart; whole numbers in
// decimal, so that 5 as an integer and as a double give the same text.
Text NumberIdentity(double v) {
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return DecimalText(static_cast<int64_t>(v));
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return Ascii(buffer);
}

}  // namespace

Text MergeList::Identity(const Variant& key) {
  switch (key.type()) {
    case VarType::Empty: return u"e";
    case VarType::Null: return u"z";
    case VarType::Boolean: return u"b" + DecimalText(key.ToLong());
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte: return u"n" + DecimalText(key.ToLong());
    case VarType::Double: return u"n" + NumberIdentity(key.ToDouble());
    case VarType::Date: return u"d" + NumberIdentity(key.ToDate().serial);
    case VarType::String: return u"s" + key.text();
    case VarType::Object: return u"o" + Ascii(std::to_string(reinterpret_cast<uintptr_t>(key.object().get())));
  }
  return u"?";
}

void MergeList::Add(const Variant& key, const Variant& item) { entries_.Add(Identity(key), Entry{key, item}); }

bool MergeList::Exists(const Variant& key) const { return entries_.Exists(Identity(key)); }

}  // namespace quillon
