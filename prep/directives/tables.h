// Fixed tables of the directive reader: analysis tasks and their methods,
// and the variance-structure types of $VAR_STR with their methods.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/memory/array1.h"

namespace zav::prep {

inline constexpr int kNumTasks = 12;
inline constexpr int kMaxMethod = 100;
inline constexpr int kNumVarStrTypes = 9;

struct DirectiveTables {
  Array1<std::string> TASK_LABEL;     // 1..12, blank (empty) where no task
  Array1<std::uint8_t> LEGAL_TASK;    // 1..12
  Array2<std::string> METHOD_LABEL;   // (0..100, 1..12)
  Array2<std::uint8_t> LEGAL_METHOD;  // (0..100, 1..12)

  // $VAR_STR types: PED, GROUP, ABS_QTL, DOM, COR, PGMIX, GREL, PGMIX_S, PGMIX_R
  Array1<std::string> VS_TYPE;           // 1..9
  Array1<std::uint8_t> VS_TYPE_LEGAL;    // 1..9
  Array2<std::string> VS_METHOD;         // (1..100, 1..9)
  Array2<std::uint8_t> VS_METHOD_LEGAL;  // (1..100, 1..9)

  DirectiveTables();

  bool task_legal(std::int32_t task) const {
    return task >= 1 && task <= kNumTasks && LEGAL_TASK(task);
  }
  bool method_legal(std::int32_t task, std::int32_t method) const {
    return task_legal(task) && method >= 0 && method <= kMaxMethod && LEGAL_METHOD(method, task);
  }
  // Label of a task, empty for a number outside 1..12.
  std::string task_label(std::int32_t task) const {
    return task >= 1 && task <= kNumTasks ? TASK_LABEL(task) : std::string();
  }
  // Type number 1..9 of a type word, 0 when it is none of them.
  int vs_type_number(const std::string& word) const;
};

}  // namespace zav::prep
