// Namelist input: groups of the form
//   &ZAVDIM MFL=100, MDL = 5, V(2)=7 8, NAME='ab c', Q=.T. /
// A read searches the input for the next group with the group's name
// (compared without case; "&name" or "$name"), skipping everything before
// it, other groups included, and "!" comments; it then assigns the members
// the group names, until "/", "&END" or "$END". Members not named keep their
// values, so reading groups again and again until the end of the file lets
// later groups override earlier ones.
//
// Values are those of list-directed input (list_input.h): r*v repeats, null
// values, quoted texts. An array member takes consecutive elements from its
// first one (NAME=v1,v2,...) or from a 1-based subscript (NAME(3)=v,...);
// giving more values than the array holds is an error.
//
// Status: 0 for a group read; kEndOfFile when no further group is found; a
// positive code with a message for an unknown member ("Cannot match namelist
// object name bad"), a bad value or a bad subscript. Members assigned before
// an error keep their new values.
//
//   fio::Namelist nl("ZAVDIM");
//   nl.add("MFL", mfl).add("MDL", mdl).add("MGSGR", fio::fixed(mgsgr, 8));
//   for (;;) { st = fio::read_namelist(4, nl); if (!st.ok()) break; }
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/fio/items.h"
#include "common/fio/status.h"

namespace zav::fio {

class Namelist {
 public:
  explicit Namelist(std::string group) : group_(std::move(group)) {}

  // Registers a member; the target must outlive the Namelist.
  template <class T>
  Namelist& add(std::string name, T&& target) {
    members_.push_back({std::move(name), in_item(target)});
    return *this;
  }

  struct Member {
    std::string name;
    InItem item;
  };
  const std::string& group() const { return group_; }
  const std::vector<Member>& members() const { return members_; }

 private:
  std::string group_;
  std::vector<Member> members_;
};

IoStatus read_namelist(int unit, const Namelist& group);
// The same from a text (records separated by '\n').
IoStatus read_namelist_text(std::string_view text, const Namelist& group);

}  // namespace zav::fio
