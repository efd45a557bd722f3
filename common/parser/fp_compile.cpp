#include <algorithm>
#include <iostream>
#include <new>

#include "common/parser/fp_internal.h"
#include "common/parser/fp_scan.h"
#include "common/process/stop.h"

namespace zav::fparse {

namespace {

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One pass of the compilation. While `store` is false every append only
// counts; the second pass stores codes and constants into arrays that the
// first pass sized.
class CompilePass {
 public:
  CompilePass(std::string_view f, const std::vector<std::string>& names, FP_SLOT& slot, bool store)
      : f_(f), names_(names), slot_(slot), store_(store) {}

  bool ok() const { return ok_; }

  // FP_COMPILE_PART: compiles positions b..e of the whole string.
  void compile_part(std::int32_t b, std::int32_t e) {
    if (b > e) {  // only in a string the check rejects
      ok_ = false;
      return;
    }
    const char first = char_at(f_, b);
    if (first == '+') return compile_part(b + 1, e);
    if (FP_ENCLOSED(f_, b, e)) return compile_part(b + 1, e - 1);
    if (is_letter(first) && function(b, e, b)) return;
    if (first == '-') {
      if (FP_ENCLOSED(f_, b + 1, e)) {
        compile_part(b + 2, e - 1);
        add_code(kNegate);
        return;
      }
      if (is_letter(char_at(f_, b + 1)) && function(b, e, b + 1)) {
        add_code(kNegate);
        return;
      }
    }
    if (binary_split(b, e)) return;
    operand(b, e);
  }

 private:
  // A function name at position at whose parenthesised argument runs to e.
  bool function(std::int32_t b, std::int32_t e, std::int32_t at) {
    const std::int32_t code = FP_FUNCTION_CODE(sub(f_, at, e));
    if (code == 0) return false;
    const auto open = sub(f_, b, e).find('(');
    if (open == std::string_view::npos) return false;
    const std::int32_t q = b + static_cast<std::int32_t>(open);
    if (!FP_ENCLOSED(f_, q, e)) return false;
    compile_part(q + 1, e - 1);
    add_code(code);
    return true;
  }

  // The lowest-priority binary operator outside parentheses, the rightmost
  // of its kind, splits the substring.
  bool binary_split(std::int32_t b, std::int32_t e) {
    for (const char op : kOperators) {
      std::int32_t depth = 0;
      for (std::int32_t j = e; j >= b; --j) {
        const char c = char_at(f_, j);
        if (c == ')') ++depth;
        if (c == '(') --depth;
        if (depth != 0 || c != op || !FP_IS_BINARY_OP(f_, j)) continue;
        if (op != '+' && op != '-' && char_at(f_, b) == '-') {
          // The sign applies to the whole product, quotient or power.
          compile_part(b + 1, e);
          add_code(kNegate);
          return true;
        }
        compile_part(b, j - 1);
        compile_part(j + 1, e);
        add_code(FP_OPERATOR_CODE(op));
        --slot_.stack_ptr;
        return true;
      }
    }
    return false;
  }

  // FP_ADD_OPERAND: a number or a variable, with its sign.
  void operand(std::int32_t b, std::int32_t e) {
    const std::int32_t b2 = char_at(f_, b) == '-' ? b + 1 : b;
    const char c = char_at(f_, b2);
    if (is_digit(c) || c == '.') {
      add_code(kPushConst);
      ++slot_.n_consts;
      if (store_)
        slot_.consts[static_cast<std::size_t>(slot_.n_consts - 1)] =
            FP_READ_NUMBER(sub(f_, b2, e)).value;
    } else {
      const std::int32_t index = FP_VARIABLE_INDEX(sub(f_, b2, e), names_).index;
      if (index == 0) ok_ = false;  // only in a string the check rejects
      add_code(kAtan + index);
    }
    if (++slot_.stack_ptr > slot_.stack_size) ++slot_.stack_size;
    if (b2 > b) add_code(kNegate);
  }

  // FP_ADD_CODE.
  void add_code(std::int32_t code) {
    ++slot_.n_code;
    if (store_)
      slot_.code[static_cast<std::size_t>(slot_.n_code - 1)] = static_cast<std::int8_t>(code);
  }

  std::string_view f_;
  const std::vector<std::string>& names_;
  FP_SLOT& slot_;
  bool store_;
  bool ok_ = true;
};

void reset_counts(FP_SLOT& slot) {
  slot.n_code = 0;
  slot.n_consts = 0;
  slot.stack_size = 0;
  slot.stack_ptr = 0;
}

// Whether the stored code runs within its stack and leaves one value.
bool verify(FP_SLOT& slot, std::size_t n_names) {
  std::int32_t sp = 0, consts = 0, highest = 0;
  for (const std::int8_t code : slot.code) {
    if (code == kPushConst) {
      ++sp;
      ++consts;
    } else if (code == kNegate || (code >= kAbs && code <= kAtan)) {
      if (sp < 1) return false;
    } else if (code >= kAdd && code <= kPower) {
      if (sp < 2) return false;
      --sp;
    } else if (code >= kFirstVariable) {
      const std::int32_t k = code - kAtan;
      if (static_cast<std::size_t>(k) > n_names) return false;
      highest = std::max(highest, k);
      ++sp;
    } else {
      return false;
    }
    if (sp > slot.stack_size) return false;
  }
  slot.n_values = highest;
  return sp == 1 && consts == slot.n_consts;
}

}  // namespace

void FP_SLOT::clear() {
  compiled = false;
  code.clear();
  code.shrink_to_fit();
  consts.clear();
  consts.shrink_to_fit();
  stack.clear();
  stack.shrink_to_fit();
  reset_counts(*this);
  n_values = 0;
}

void byte_code_alloc_failure() {
  std::cout << " *** Parser error: Memmory allocation for byte code failed" << std::endl;
  zav::stop_run(16);
}

bool FP_COMPILE(FP_SLOT& slot, std::string_view f, const std::vector<std::string>& names) {
  slot.clear();
  const std::int32_t L = trimmed_length(f);
  CompilePass count(f, names, slot, false);
  count.compile_part(1, L);
  if (!count.ok()) {
    slot.clear();
    return false;
  }
  try {
    slot.code.assign(static_cast<std::size_t>(slot.n_code), 0);
    slot.consts.assign(static_cast<std::size_t>(slot.n_consts), 0.0f);
    slot.stack.assign(static_cast<std::size_t>(slot.stack_size), 0.0f);
  } catch (const std::bad_alloc&) {
    byte_code_alloc_failure();
  }
  reset_counts(slot);
  CompilePass store(f, names, slot, true);
  store.compile_part(1, L);
  slot.compiled = store.ok() && verify(slot, names.size());
  if (!slot.compiled) slot.clear();
  return slot.compiled;
}

}  // namespace zav::fparse
