// The built-in table formats by number, as the word processor's table auto-format
// numbers them (0 no format, 1-3 Simple, 4-7 Classic, 8-10 Colorful, 11-15 Columns,
// 16-23 Grid, 24-31 List, 32-34 3D effects, 35 Contemporary, 36 Elegant, 37
// Professional, 38-39 Subtle, 40-42 Web). Each is written as direct formatting, so
// every office suite shows it without knowing the format; the looks follow the
// families (rules, heading row, banding) rather than copying each one's every detail.
#include "platform/docx/document_impl.h"

namespace quillon::docx {

namespace {

using F = TableFormat;

constexpr TableFormat kFormats[kLastTableFormat + 1] = {
    // rules, rule colour, size, heading fill, heading text, bold, italic, band, body, first col, last row
    {F::kNone, "auto", 0, "", "", false, false, "", "", false, false},                     // 0 none
    {F::kHeadRule, "auto", 12, "", "", false, false, "", "", false, false},                // 1 Simple 1
    {F::kHeadRule, "auto", 8, "", "", true, false, "", "", true, true},                    // 2 Simple 2
    {F::kBox, "auto", 12, "000000", "FFFFFF", true, false, "", "", false, false},          // 3 Simple 3
    {F::kHeadRule, "auto", 12, "", "", false, true, "", "", true, false},                  // 4 Classic 1
    {F::kBox, "auto", 12, "800080", "FFFFFF", true, false, "", "", true, false},           // 5 Classic 2
    {F::kGrid, "auto", 4, "000080", "FFFFFF", true, true, "", "E0E0E0", false, false},     // 6 Classic 3
    {F::kRows, "auto", 4, "000080", "FFFFFF", true, false, "", "", false, false},          // 7 Classic 4
    {F::kBox, "auto", 8, "000000", "FFFFFF", true, true, "", "C0E0E0", false, false},      // 8 Colorful 1
    {F::kBox, "auto", 8, "800000", "FFFFFF", true, true, "", "FFFFCC", false, false},      // 9 Colorful 2
    {F::kGrid, "auto", 4, "008080", "FFFFFF", true, false, "", "CCFFFF", false, false},    // 10 Colorful 3
    {F::kColumns, "auto", 4, "", "", true, true, "", "", true, false},                     // 11 Columns 1
    {F::kColumns, "auto", 4, "C0C0C0", "", true, false, "", "", true, false},              // 12 Columns 2
    {F::kColumns, "auto", 4, "000080", "FFFFFF", true, false, "", "", true, false},        // 13 Columns 3
    {F::kColumns, "auto", 4, "800000", "FFFFFF", true, false, "", "FFFFCC", true, false},  // 14 Columns 4
    {F::kColumns, "auto", 4, "008080", "FFFFFF", true, false, "", "", true, true},         // 15 Columns 5
    {F::kGrid, "auto", 4, "", "", false, false, "", "", false, false},                     // 16 Grid 1
    {F::kGrid, "auto", 4, "", "", true, false, "", "", false, false},                      // 17 Grid 2
    {F::kGrid, "auto", 4, "", "", true, false, "", "", true, false},                       // 18 Grid 3
    {F::kGrid, "auto", 4, "", "", true, true, "", "", false, false},                       // 19 Grid 4
    {F::kGrid, "auto", 4, "C0C0C0", "", true, false, "", "", false, false},                // 20 Grid 5
    {F::kGrid, "auto", 4, "808080", "FFFFFF", true, false, "", "", false, false},          // 21 Grid 6
    {F::kGrid, "auto", 4, "000080", "FFFFFF", true, false, "E0E0E0", "", false, false},    // 22 Grid 7
    {F::kGrid, "auto", 4, "000000", "FFFFFF", true, false, "", "E6E6FF", false, false},    // 23 Grid 8
    {F::kRows, "auto", 4, "", "", false, false, "E0E0E0", "", false, false},               // 24 List 1
    {F::kRows, "auto", 4, "", "", true, false, "CCFFCC", "", false, false},                // 25 List 2
    {F::kRows, "auto", 4, "000080", "FFFFFF", true, false, "", "", false, false},          // 26 List 3
    {F::kRows, "auto", 4, "808080", "FFFFFF", true, false, "F2F2F2", "", false, false},    // 27 List 4
    {F::kRows, "auto", 4, "", "", true, false, "", "", true, false},                       // 28 List 5
    {F::kRows, "auto", 4, "000000", "FFFFFF", true, false, "C0C0C0", "", false, false},    // 29 List 6
    {F::kRows, "auto", 4, "008000", "FFFFFF", true, false, "CCFFCC", "", false, false},    // 30 List 7
    {F::kRows, "auto", 4, "800080", "FFFFFF", true, false, "FFCCFF", "", false, false},    // 31 List 8
    {F::kBox, "808080", 12, "", "", true, false, "", "C0C0C0", false, false},              // 32 3D effects 1
    {F::kBox, "808080", 12, "808080", "FFFFFF", true, false, "", "E0E0E0", false, false},  // 33 3D effects 2
    {F::kBox, "808080", 12, "000080", "FFFFFF", true, false, "", "E0E0E0", false, false},  // 34 3D effects 3
    {F::kRows, "FFFFFF", 8, "000000", "FFFFFF", true, false, "E0E0E0", "", false, false},  // 35 Contemporary
    {F::kBox, "auto", 12, "", "", true, false, "", "", false, false},                      // 36 Elegant
    {F::kGrid, "auto", 4, "000000", "FFFFFF", true, false, "", "", false, false},          // 37 Professional
    {F::kRows, "auto", 4, "", "", true, false, "F2F2F2", "", true, false},                 // 38 Subtle 1
    {F::kColumns, "auto", 4, "", "", true, false, "", "FFFFE0", true, false},              // 39 Subtle 2
    {F::kGrid, "auto", 4, "", "", true, false, "", "", false, false},                      // 40 Web 1
    {F::kGrid, "808080", 4, "", "", true, false, "", "", false, false},                    // 41 Web 2
    {F::kBox, "auto", 8, "C0C0C0", "", true, false, "", "", false, false},                 // 42 Web 3
};

}  // namespace

const TableFormat& BuiltInTableFormat(int format) { return kFormats[format]; }

}  // namespace quillon::docx
