// Inside the file layer: a compiled format text and the walk over it that
// formatted output and input share (format.h holds the rules).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/fio/status.h"

namespace zav::fio {

struct FormatNode {
  enum class Op : std::uint8_t {
    Data,      // letter I F E D S(ES) G L A; repeat, w, d, e, m
    Position,  // letter X (and TR), T, L (TL); n in w
    Slash,     // repeat
    Colon,
    Literal,     // text
    Scale,       // kP, k in w
    Sign,        // letter '+' (SP), '-' (SS, S)
    Blank,       // letter 'N' (BN), 'Z' (BZ)
    GroupStart,  // repeat; link = index of the GroupEnd
    GroupEnd,    // link = index of the GroupStart
  };
  Op op = Op::Data;
  char letter = 0;
  int repeat = 1;
  int w = -1;  // -1: not given
  int d = -1;
  int e = -1;
  int m = -1;
  int link = -1;
  std::string text;
};

struct FormatProgram {
  std::vector<FormatNode> nodes;
  int reversion = 0;  // node where reversion restarts
  bool data_after_reversion = false;
};

// Parses a format text with its outer parentheses. On failure returns false
// and sets status (kFormatError, with the text and the column).
bool parse_format(std::string_view text, FormatProgram& program, IoStatus& status);

namespace detail {

// Walks the format for a transfer. The handler provides:
//   bool has_item();              items left
//   IoStatus data(const FormatNode&);   one data descriptor, one item element
//   IoStatus position(char kind, int n);
//   IoStatus next_record();       slash or reversion
//   IoStatus literal(const std::string&);
//   void scale(int k); void sign(bool plus); void blank_zero(bool zero);
template <class H>
IoStatus run_format(const FormatProgram& p, H& h) {
  struct Level {
    int start;
    int left;
  };
  std::vector<Level> stack;
  const int n = static_cast<int>(p.nodes.size());
  int pc = 0;
  for (;;) {
    if (pc >= n) {
      if (!h.has_item()) return {};
      if (!p.data_after_reversion) {
        return IoStatus(kFormatError, "Insufficient data descriptors in format after reversion");
      }
      IoStatus st = h.next_record();
      if (!st.ok()) return st;
      stack.clear();
      pc = p.reversion;
      continue;
    }
    const FormatNode& node = p.nodes[static_cast<std::size_t>(pc)];
    switch (node.op) {
      case FormatNode::Op::Data:
        for (int r = 0; r < node.repeat; ++r) {
          if (!h.has_item()) return {};
          IoStatus st = h.data(node);
          if (!st.ok()) return st;
        }
        break;
      case FormatNode::Op::Position: {
        IoStatus st = h.position(node.letter, node.w);
        if (!st.ok()) return st;
        break;
      }
      case FormatNode::Op::Slash:
        for (int r = 0; r < node.repeat; ++r) {
          IoStatus st = h.next_record();
          if (!st.ok()) return st;
        }
        break;
      case FormatNode::Op::Colon:
        if (!h.has_item()) return {};
        break;
      case FormatNode::Op::Literal: {
        IoStatus st = h.literal(node.text);
        if (!st.ok()) return st;
        break;
      }
      case FormatNode::Op::Scale:
        h.scale(node.w);
        break;
      case FormatNode::Op::Sign:
        h.sign(node.letter == '+');
        break;
      case FormatNode::Op::Blank:
        h.blank_zero(node.letter == 'Z');
        break;
      case FormatNode::Op::GroupStart:
        stack.push_back({pc, node.repeat});
        break;
      case FormatNode::Op::GroupEnd:
        if (!stack.empty() && --stack.back().left > 0) {
          pc = stack.back().start;
        } else if (!stack.empty()) {
          stack.pop_back();
        }
        break;
    }
    ++pc;
  }
}

}  // namespace detail

}  // namespace zav::fio
