#include "report/report_items.h"

namespace quillon {

Variant ReportEnumerator::Next() {
  if (next_ >= items_.size()) return Variant();
  return Variant(items_[next_++]);
}

namespace report {

std::optional<size_t> PositionOf(const Variant& index) {
  switch (index.type()) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
    case VarType::Double:
    case VarType::Boolean:
    case VarType::Date: {
      const int32_t position = index.ToLong();
      // Below 1 is out of range like any other missing position.
      return position < 1 ? 0 : static_cast<size_t>(position);
    }
    default: return std::nullopt;
  }
}

}  // namespace report
}  // namespace quillon
