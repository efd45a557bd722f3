// A logical element of the records' arrays. std::vector<bool> packs its
// elements and cannot hand out references, so the arrays of logicals hold
// this one-byte wrapper, which converts to and from bool.
#pragma once

namespace zav::modelinfo {

struct Logical {
  bool value = false;
  Logical() = default;
  Logical(bool b) : value(b) {}            // NOLINT: implicit by design
  operator bool() const { return value; }  // NOLINT: implicit by design
};

}  // namespace zav::modelinfo
