// The process-wide table of units, as a Fortran runtime keeps it: unit
// numbers connected to files, opened, closed, rewound and inquired by number.
//
// Contract:
// - Units 5, 6 and 0 are connected from the start to standard input, standard
//   output and standard error (formatted sequential). Output to unit 6 goes
//   through C stdio, so it keeps its order with printf and std::cout.
// - A unit used without an OPEN is connected on first use to the file "fort.N"
//   (N the unit number) in the working directory, status Unknown, with the
//   form of the first operation.
// - Status: Old needs an existing file; New fails when the file exists;
//   Replace creates the file or empties an existing one; Unknown opens an
//   existing file without emptying it (unless `anew` is set) or creates it;
//   Scratch makes an anonymous file (no name in any directory) that vanishes
//   when it is closed or the process ends.
// - A file opened to be written anew must use Replace, or Unknown with
//   `anew = true`: it is truncated at the open, so no stale bytes survive.
//   Sequential files also keep the Fortran rule that a write makes the
//   record written the last one: when a sequential unit is rewound, backspaced,
//   read after writing, or closed, the file is cut after the last write.
//   Stream files are never cut except by the open.
// - A file can be connected to one unit at a time (opening it on a second
//   unit fails with kAlreadyOpen). Opening a connected unit closes the old
//   connection first.
// - All units are flushed and closed by an exit handler: at a normal end of
//   main and at zav::stop_run (std::exit). Scratch files are removed then.
// - Threads: different units may be used from different threads at once; one
//   unit must not be used by two threads at the same time, and a unit must
//   not be opened or closed while another thread uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fio/status.h"

namespace zav::fio {

inline constexpr int kStdin = 5;
inline constexpr int kStdout = 6;
inline constexpr int kStderr = 0;

enum class Status { Old, New, Replace, Unknown, Scratch };
enum class Form { Formatted, Unformatted };
enum class Access { Sequential, Stream };
enum class Action { ReadWrite, Read, Write };
enum class Position { Start, Append };

struct OpenSpec {
  std::string file;  // empty: "fort.N"; ignored for Scratch
  Status status = Status::Unknown;
  Form form = Form::Formatted;
  Access access = Access::Sequential;
  Action action = Action::ReadWrite;
  Position position = Position::Start;
  bool anew = false;      // with Unknown: empty an existing file (write it anew)
  std::int64_t recl = 0;  // formatted: record length; list-directed output wraps
                          // its lines there (0: no limit)
  bool result = false;    // a result file of the run: removed when the run fails
                          // (stop_run with a non-zero status) while it is open
};

// Connects `unit` to a file. Usage:
//   fio::open(53, {.file = "MODINF", .status = fio::Status::Replace,
//                  .form = fio::Form::Unformatted});
//   fio::open(1, {.file = name, .status = fio::Status::Old});
// With ReadWrite an existing file that may only be read is opened read-only.
IoStatus open(int unit, const OpenSpec& spec);

// Connects `unit` to an anonymous scratch file (Status::Scratch).
IoStatus open_scratch(int unit, Form form = Form::Formatted, Access access = Access::Sequential);

// Closes the unit (flushing it); with `delete_file` the file is removed.
// A failure of the last buffered writes (a full disk) shows here: a program
// that creates a result file closes it and checks this status.
// Closing an unconnected unit does nothing. Units 0, 5 and 6 stay usable
// after a close (they reconnect to the standard streams).
IoStatus close(int unit, bool delete_file = false);

// Positions the unit at its first record (for stream files byte 1).
IoStatus rewind(int unit);
// Moves back over the record before the current position (formatted and
// unformatted sequential files).
IoStatus backspace(int unit);

// The file of `unit` ends after its first `size` bytes and the unit is
// positioned there: what a sequential file was given after it had that
// size is discarded, and the next write follows the kept bytes. Bytes the
// unit could not write out (a full disk) are dropped by the cut; it fails
// only when the file lacks some of its first `size` bytes.
IoStatus cut_to(int unit, std::int64_t size);

IoStatus flush(int unit);
void flush_all();

// Closes every unit as at the end of a run (standard streams are flushed and
// stay connected). A file whose last writes fail is removed, being
// incomplete; returns one message per such file (empty: all written). With
// `run_failed` the result files still open (OpenSpec::result) are removed
// too: a failed run leaves no result that looks complete.
std::vector<std::string> close_all_units(bool run_failed = false);

// Marks the result file open on `unit` as whole or not: a failed run
// removes it only while it is marked a result (OpenSpec::result). A program
// that rewrites a result round by round keeps the last whole version of it
// this way. An unconnected unit is left alone.
void set_result(int unit, bool result);

// Files that belong together as the results of a run (the work files of
// ZAV1): removed by close_all_units(true) whether they are open or closed
// by then, so a failed run leaves none of the set.
void remove_if_run_fails(std::string_view file);

struct UnitInfo {
  bool opened = false;
  std::string name;  // file name as given to open (empty for scratch)
  Form form = Form::Formatted;
  Access access = Access::Sequential;
  Action action = Action::ReadWrite;
  bool scratch = false;
};

// INQUIRE(UNIT=): is the unit connected, to what and how.
UnitInfo inquire(int unit);
bool is_open(int unit);
// INQUIRE(FILE=, EXIST=): does a file of that name exist.
bool file_exists(std::string_view file);
// INQUIRE(FILE=, NUMBER=): the unit a file is connected to, if any.
std::optional<int> unit_of(std::string_view file);
// The name a unit takes when used without an OPEN: "fort.N".
std::string default_file_name(int unit);

// Stream files: 1-based byte position of the next transfer, and size.
std::int64_t stream_position(int unit);
std::int64_t file_size(int unit);

// Largest payload of one subrecord of an unformatted sequential record
// (2,147,483,639 bytes, as the common Linux compilers write). Tests lower it
// to reach the split form with small records; it applies to later writes.
inline constexpr std::int64_t kDefaultSubrecordLimit = 2147483639;
void set_subrecord_limit(std::int64_t bytes);
std::int64_t subrecord_limit();

}  // namespace zav::fio
