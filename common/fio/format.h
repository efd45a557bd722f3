// Formatted transfers under a Fortran format text, to and from units and
// texts (internal writes and reads).
//
// Format texts: "(2X,2I9,I10,G19.8)", "(1X,T1,A60,I8,(/,T61,I8))", ...
//   Iw Iw.m   integer right-aligned in w columns, at least m digits; I0 the
//             shortest form
//   Fw.d      fixed point, d decimals ("0.50", or ".50" when w is too narrow
//             for the zero; F0.d the shortest form)
//   Ew.d Ew.dEe Dw.d   0.ddddE+ee; an exponent of three digits drops the
//             letter (0.1000+101); with Ee the exponent has e digits
//   ESw.d ESw.dEe      d.ddddE+ee
//   Gw.d Gw.dEe        F form in w-4 (w-e-2) columns followed by 4 (e+2)
//             blanks when 0.1 <= |x| < 10**d after rounding to d digits (zero
//             too), else the E form; for integers, logicals and texts G acts
//             as Iw, Lw, Aw
//   Lw        T or F right-aligned
//   A Aw      text; Aw right-aligns a shorter text and keeps the first w
//             characters of a longer one (on input: the last w)
//   nX TRn    move right n columns; Tn to column n; TLn left n columns (a
//             later field overwrites an earlier one; columns skipped and
//             never written are blanks only when something follows). Tn
//             counts from column 1 of the record also after a leading nX:
//             (1X,T1,A10) puts the text in columns 1-10, as the standard
//             says (gfortran's runtime would start it in column 2)
//   /  r/     end of record (r of them); ":" ends the format when no items
//             are left; kP scale factor (1PE15.7, 1PF10.3; no effect on the F
//             form of G); SP SS S sign control; BN BZ blanks in input fields
//   'text' "text" nHtext   literal text (output only)
//   r(...)    groups with repeat counts, nested
// Items are taken in order by the data descriptors. When the format ends
// and items remain, the record ends and the format starts again from the
// last top-level group with its repeat count (from the start when there is
// no group). Output stops at the first data descriptor (or ":") met with no
// item left, or at the end of the format.
// A value that does not fit its field fills it with asterisks. Rounding is to
// nearest, ties to even, on the exact binary value (0.125 in F5.2 is
// " 0.12"), once: G picks its form from the correctly rounded value, so
// 9.9995 (binary 9.99949999...) in G12.4 is "   9.999    " (gfortran 12
// rounds twice there and writes "   10.00    "). A negative value that rounds to zero keeps its
// sign ("-0.00",
// "-.00" in F4.2), as gfortran writes it. Infinity and NaN: "Infinity",
// "Inf", "-Infinity", "-Inf", "NaN" as the width allows, else asterisks.
// Record length limits are not enforced for formatted output.
//
// Input: Iw, F/E/D/G w.d (a field without a decimal point takes d implied
// decimals; blanks are ignored, or zeros under BZ; an empty field is 0), Lw,
// A/Aw, X/T positioning and "/" read from the records; a record shorter than
// a field is blank-padded. A read starts on a new record and skips the rest
// of the last record it used.
//
// Status: kFormatError for a bad format text or an item that no descriptor
// suits (a real under I); kReadValue for an input field that is not a
// number; kEndOfFile when the input ends.
//
// A format text is compiled on its first use and kept (per thread);
// compile a Format once for very hot loops.
//
//   fio::write_formatted(fio::kStdout, "(1X,T1,A60,I11)", label, n);
//   std::string s = fio::format_text("(I8,G25.15)", i, v);
//   fio::read_formatted(u, "(10I8)", ia);          // array over records
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/fio/items.h"
#include "common/fio/status.h"

namespace zav::fio {

struct FormatProgram;  // the compiled form, defined in format_program.h

class Format {
 public:
  // Compiles a format text; on failure status is kFormatError with a message.
  static Format compile(std::string_view text, IoStatus& status);
  Format() = default;
  const FormatProgram* program() const { return program_.get(); }
  bool valid() const { return program_ != nullptr; }

 private:
  std::shared_ptr<const FormatProgram> program_;
};

IoStatus write_formatted_items(int unit, const Format& format, std::span<const OutItem> items);
IoStatus write_formatted_items(int unit, std::string_view format, std::span<const OutItem> items);
// Internal write. Several records come back joined by '\n'.
IoStatus format_text_items(std::string& out, std::string_view format,
                           std::span<const OutItem> items);
IoStatus format_text_items(std::string& out, const Format& format, std::span<const OutItem> items);
IoStatus read_formatted_items(int unit, std::string_view format, std::span<const InItem> items);
// Internal read: the text holds the records, separated by '\n'.
IoStatus read_formatted_text_items(std::string_view text, std::string_view format,
                                   std::span<const InItem> items);

template <class F, class... T>
IoStatus write_formatted(int unit, const F& format, const T&... items) {
  const std::array<OutItem, sizeof...(T)> a{out_item(items)...};
  return write_formatted_items(unit, format, a);
}

// Internal write returning the text; after a format error the text holds
// what was written before it (format_text_items gives the status).
template <class... T>
std::string format_text(std::string_view format, const T&... items) {
  const std::array<OutItem, sizeof...(T)> a{out_item(items)...};
  std::string out;
  (void)format_text_items(out, format, a);
  return out;
}

template <class... T>
IoStatus read_formatted(int unit, std::string_view format, T&&... items) {
  const std::array<InItem, sizeof...(T)> a{in_item(items)...};
  return read_formatted_items(unit, format, a);
}

template <class... T>
IoStatus read_formatted_text(std::string_view text, std::string_view format, T&&... items) {
  const std::array<InItem, sizeof...(T)> a{in_item(items)...};
  return read_formatted_text_items(text, format, a);
}

// Writes one line of text as it is (a formatted '(A)' write).
IoStatus write_line(int unit, std::string_view text);
// Each text as one record, in order (as write_line on each, stopping at the
// first failure).
IoStatus write_lines(int unit, std::span<const std::string> texts);

// The field of one value under Iw (Iw.m with m >= 0), resp. Gw.d with w > 0,
// appended to `out`: the text a format gives it where no scale factor or
// sign control is in force. For records of a fixed layout written in great
// numbers, without the run of a format for each.
void append_integer_field(std::string& out, std::int64_t v, int w, int m = -1);
void append_general_field(std::string& out, double v, int w, int d);
// The same, except that a value whose exponent needs three digits is
// written under Ew.dE3 (0.704108E+153) instead of without the letter E.
void append_general_field_lettered(std::string& out, double v, int w, int d);
// Whether Gw.d shows v with an exponent of three digits and no letter E: a
// caller that wants the letter writes it under Ew.dE3.
bool general_exponent_unlettered(double v, int d);

}  // namespace zav::fio
