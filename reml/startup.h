// Start-up of ZAVAI: the work files, the ZAVDIM capacities, the optional
// input, the set-up's tables and the work arrays.
#pragma once

#include <cstdint>
#include <string>

#include "reml/zavai_state.h"

namespace zav::reml {

// Checks that RCDATA_I, RCDATA_R, MODINF and CODE_TABLE exist ('File "..."
// not found' for each one missing, status 1, nothing opened), then opens
// the files of the run on their units: the record files as streams, PAROUT
// and PAROUT_STD, MODINF and CODE_TABLE, LEVAL and the scratch file. Result
// files are written anew. status 0 on success; 2 when a file cannot be
// opened (a directory of that name, no permission), listed and described in
// `failure`, which names the file and why.
void ZAVAI_OPEN_FILES(std::int32_t& status, std::string* failure = nullptr);

// The files of the run's method, once it is known: SPFACWK, the ordering,
// for the SPFAC methods (1 to 4); for the SNLDL methods (11 to 24) the state
// saved after each factorisation, on an anonymous scratch file that goes at
// the end of the run. The other methods create neither. A file that cannot
// be opened ends the run (exit 16) with a message naming it and why.
void open_method_files(ZavaiState& st);

// SOL, written anew when the run writes the solutions; a run without them
// leaves no SOL of its own. A file that cannot be opened ends the run as
// above.
void open_solution_file(ZavaiState& st);

// Closes a result file of the run (PAROUT, PAROUT_STD, LEVAL, LLIK, SOL) with a
// check: when its last writes fail (a full disk, a size limit) the file is
// removed and the run ends through fatal_stop ("Error writing " and the
// file name, exit 16), so no incomplete file is left as if it were good.
void close_result_file(ZavaiState& st, int unit, const char* file);
// The same stop for a write whose status the caller already has.
void check_result_write(ZavaiState& st, const fio::IoStatus& s, const char* file);
// The same stop for a file written record after record (LEVAL), which is
// left for the failure note to cut back to its complete records.
void check_appended_write(ZavaiState& st, const fio::IoStatus& s, const char* file);

// When a file ZAVDIM exists: reads its ZAVDIM groups to the end, each
// overriding MAXZHZ and IFSPWSP of the model information. A read error
// ends the run through fatal_stop ("ERROR READING ZAVDIM", exit 16).
void read_zavdim(ZavaiState& st);

// The optional-input file named by the third name of MODINF record R01
// (none when "DUMMY"): EM-step size, the two convergence criteria, print of
// solutions, SPFAC inverse option, one per record. End of file before item
// 1 keeps every default (so does a named file that does not exist: it is
// reported, not created), after item 1, 2 or 3 ends the run ("Unexpected EOF
// on file with optional input to zavai"), after item 4 keeps item 5. A
// value that cannot be read ends the run with a message naming the item.
void read_optional_input(ZavaiState& st);

// Adapter: the readers' rulings for the residual record, applied once after
// ZAVMRD: with residual groups its COV_MAT and slot 0 of HETGR_COV_MAT are
// those of group 1, and every L_VAR_LOCKED of RMAT has the larger of n_cont
// and n_rc entries.
void apply_reader_rulings(ZavaiState& st);

// True when both record files hold at least one whole record.
bool records_present(const ZavaiState& st);

// Every element of the inverse-structure files (AINVk, ...) is a finite
// number and the diagonal of every level they hold is positive; otherwise
// the run ends with exit 16 and a message naming the file, the element and
// the value.
void check_structure_values(ZavaiState& st);

// What MME_ALLOC reads of the model for this run.
mme::MmeAllocInput mme_alloc_input(const ZavaiState& st);

// ZAVAI_ALLOC: the dense or sparse MME store and the work arrays.
void ZAVAI_ALLOC(ZavaiState& st);

}  // namespace zav::reml
