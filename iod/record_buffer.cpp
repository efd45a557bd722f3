/*
 * Turns the two recoded data streams into the record store that later passes read back.
 * count_records and plan_buffers come first: they give the record count and the split between
 * memory and scratch blocks that BUFFER_MAN then carries out. Each record passes through the
 * check, the weight repair and the GroupStager, which alone decides where a finished group goes.
 * The counts in NO_REC_BUF tie the halves together, since a reader learns from them how much of
 * each buffer is filled. File and data errors end the run here instead of being returned.
 */
#include "iod/record_buffer.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "common/fio/stream.h"
#include "common/fio/unformatted.h"
#include "common/fio/units.h"
#include "common/fio/work_units.h"
#include "common/memory/checked_alloc.h"
#include "common/process/stop.h"
#include "iod/listing.h"

namespace zav::iod {

namespace {

[[noreturn]] void data_error(const std::string& line) {
  free_line(line);
  free_line("Program terminates");
  stop_run(16);
}

constexpr std::int64_t kMB = 1LL << 20;
constexpr std::int64_t kChunk = 65536;  // records per read of the data files

// The record buffers of the plan: the block buffer and room for the
// records kept in memory.
void allocate_record_buffers(Zav5State& st, const BufferPlan& plan) {
  RecordStore& rs = st.rec;
  const std::int32_t NI = rs.NI = st.mi.NI_RC, NR = rs.NR = st.mi.NR_RC;
  rs.n_per_block = plan.n_p_ibuf;
  checked_alloc(st.run, "BUFFER_MAN", "RCDB_I", rs.blk_i, plan.n_p_ibuf * NI);
  checked_alloc(st.run, "BUFFER_MAN", "RCDB_I", rs.blk_r, plan.n_p_ibuf * NR);
  // The vectors stay empty and only get capacity; place_group appends to them and stops at
  // n_i_mem, so the appends need no reallocation.
  checked_alloc_with(st.run, "BUFFER_MAN", "RCDM_I", (plan.n_i_mem + 1) * NI, [&] {
    rs.mem_i.clear();
    rs.mem_r.clear();
    rs.mem_i.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(plan.n_i_mem, plan.NREC) * NI));
    rs.mem_r.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(plan.n_i_mem, plan.NREC) * NR));
  });
  // 262144 four-byte numbers make one MB. The division is in integers, so the amount added is in
  // whole MB: 20 numbers for 100000 records give 2000000 / 262144 = 7.
  st.MEM_USED_MB += static_cast<float>((NI + NR) * (plan.n_i_mem + plan.n_p_ibuf + 1) / 262144);
  rs.NO_REC_BUF.assign(1, 0);
  rs.n_blocks = 0;
}

// The GS-group file, and the heading of its listing at print level 3.
void open_group_file(const Zav5State& st) {
  const fio::IoStatus o =
      fio::open(unit::kAbsorbedGroups, {.file = fio::default_file_name(unit::kAbsorbedGroups),
                                        .status = fio::Status::Replace,
                                        .form = fio::Form::Unformatted});
  if (!o.ok()) data_error("ERROR - cannot open the GS-group file: " + o.message);
  if (st.mi.IPRINT >= 3) {
    free_line();
    free_line(" NO OF OBSERVATIONS PER TRAITS FOR EACH GS-GROUP");
    free_line();
    std::vector<std::int32_t> traits;
    for (std::int32_t t = 1; t <= st.NT(); ++t) traits.push_back(t);
    fmt_line("(' ',T21,'TRAIT',/,'   GS_GR NO.',(T14,14I8))", traits);
  }
}

// One GS group is staged, then placed whole: in memory while it fits the
// memory plan, else in the block buffer, which is written out when the
// group does not fit it any more. Without a Gauss-Seidel effect a group is
// MGSGR records; with one, the records of one level of the effect (the
// data come sorted by it), its records carrying the group's number.
struct GroupStager {
  Zav5State& st;
  const BufferPlan& plan;
  RecordStore& rs;
  const DesignPlan& dp;
  const std::int32_t NI, NR, NT;
  const bool gs;
  std::vector<std::int32_t> gi;
  std::vector<float> gr;
  // in_group counts the records staged in gi and gr, in_block those in the block buffer and not
  // yet written.
  std::int64_t in_group = 0, in_block = 0;
  // Once set it stays set, so a later small group cannot slip into memory ahead of groups already
  // sent to disk; the passes read memory first and would otherwise see the records out of data
  // order.
  bool disk = false;
  std::int32_t GS_GROUP_NO = 1, group_key = 0;
  std::vector<std::int32_t> nobsgs;

  GroupStager(Zav5State& s, const BufferPlan& p)
      : st(s),
        plan(p),
        rs(s.rec),
        dp(s.plan),
        NI(s.rec.NI),
        NR(s.rec.NR),
        NT(s.NT()),
        gs(s.plan.NA > 0),
        nobsgs(static_cast<std::size_t>(NT), 0) {}

  // The whole buffer is written even when partly filled, because read_block reads records of that
  // same full size. Only the count pushed to NO_REC_BUF, which lands at index b for block b, tells
  // which records are valid.
  void write_block() {
    if (in_block == 0) return;
    fio::IoStatus s = fio::write_record(unit::kRecordBlockI, rs.blk_i);
    if (s.ok()) s = fio::write_record(unit::kRecordBlockR, rs.blk_r);
    if (!s.ok()) data_error("ERROR - writing a record block: " + s.message);
    rs.n_blocks += 1;
    rs.NO_REC_BUF.push_back(in_block);
    in_block = 0;
  }

  // With n_i_mem 1000 and 990 records in memory, a group of 20 goes to the block buffer, and so
  // does a following group of 5 that would still have fitted.
  void place_group() {
    if (in_group == 0) return;
    if (in_group > plan.n_p_ibuf)
      fatal_stop(st.run, st.current_routine, "Error reading internal file with recoded data", "",
                 1);
    if (!disk && rs.NO_REC_BUF[0] + in_group <= plan.n_i_mem) {
      rs.mem_i.insert(rs.mem_i.end(), gi.begin(), gi.end());
      rs.mem_r.insert(rs.mem_r.end(), gr.begin(), gr.end());
      rs.NO_REC_BUF[0] += in_group;
    } else {
      disk = true;
      // write_block sets in_block back to 0, so the group then starts the buffer; the size test
      // above ensures that it fits there.
      if (in_block + in_group > plan.n_p_ibuf) write_block();
      std::copy(gi.begin(), gi.end(), rs.blk_i.begin() + in_block * NI);
      std::copy(gr.begin(), gr.end(), rs.blk_r.begin() + in_block * NR);
      in_block += in_group;
    }
    gi.clear();
    gr.clear();
    in_group = 0;
  }

  // Closes the current group: its record of the GS-group file and its
  // number when it has counted observations.
  void close_group() {
    // The number advances only if some trait with an absorbed effect was observed in the group;
    // otherwise the next level takes the same number.
    if (gs && *std::max_element(nobsgs.begin(), nobsgs.end()) >= 1) {
      const fio::IoStatus w = fio::write_record(unit::kAbsorbedGroups, group_key, nobsgs);
      if (!w.ok()) data_error("ERROR - writing the GS-group file: " + w.message);
      if (st.mi.IPRINT >= 2) {
        if (GS_GROUP_NO == 1)
          fmt_line("(T6,A,T20,A)", "GS-group", "No. of observations per. trait");
        if (GS_GROUP_NO <= 50) fmt_line("(' ',I10,(T14,14I8))", group_key, nobsgs);
      }
      GS_GROUP_NO += 1;
      std::fill(nobsgs.begin(), nobsgs.end(), 0);
    }
    place_group();
  }

  // The record into the current group, which it closes first when the
  // record starts a new one.
  void add(std::int32_t* I, const float* V) {
    if (gs) {
      // The comparison needs the level as read, so it comes before the column is overwritten with
      // the group number. Levels 7, 7, 9 become 1, 1, 2, while the group file keeps the keys 7 and
      // 9. A level that returns later in the data starts another group.
      if (in_group > 0 && I[dp.gs_col - 1] != group_key) close_group();
      group_key = I[dp.gs_col - 1];
      for (std::int32_t t = 1; t <= NT; ++t)
        if (st.mi.MODEL(t).n_absorb > 0 && observed(I[NI - 3], t, NT))
          nobsgs[static_cast<std::size_t>(t - 1)] += 1;
      I[dp.gs_col - 1] = GS_GROUP_NO;
    } else if (in_group == plan.MGSGR) {
      close_group();
    }
    gi.insert(gi.end(), I, I + NI);
    gr.insert(gr.end(), V, V + NR);
    ++in_group;
  }
};

// A non-positive weight takes the last positive weight of its trait.
void resolve_weights(const DesignPlan& dp, std::int32_t NT, float* V, std::vector<double>& weight) {
  // The vector carries the last positive weight from record to record: 2.0, 0, -1, 3.0 becomes
  // 2.0, 2.0, 2.0, 3.0. Column numbers are 1-based and 0 means the trait has no weight.
  for (std::int32_t t = 0; t < NT; ++t) {
    const std::int32_t w = dp.wgt_rci[static_cast<std::size_t>(t)];
    if (w == 0) continue;
    if (V[w - 1] > 0.0f)
      weight[static_cast<std::size_t>(t)] = V[w - 1];
    else
      V[w - 1] = static_cast<float>(weight[static_cast<std::size_t>(t)]);
  }
}

}  // namespace

void rewind_blocks() {
  (void)fio::rewind(unit::kRecordBlockI);
  (void)fio::rewind(unit::kRecordBlockR);
}

// The units are read sequentially, so b only names the block in the message; the caller must ask
// for blocks in order. The previous block's contents are overwritten.
void read_block(RecordStore& rs, std::int32_t b) {
  fio::IoStatus s = fio::read_record(unit::kRecordBlockI, rs.blk_i);
  if (s.ok()) s = fio::read_record(unit::kRecordBlockR, rs.blk_r);
  if (!s.ok()) data_error("ERROR - reading record block " + std::to_string(b) + ": " + s.message);
}

std::int64_t count_records(const Zav5State& st) {
  const std::int64_t bi = fio::file_size(unit::kRcdataI), br = fio::file_size(unit::kRcdataR);
  const std::int64_t ri = 4LL * st.mi.NI_RC, rr = 4LL * st.mi.NR_RC;
  if (bi < 0 || bi % ri != 0) data_error("ERROR - RCDATA_I ends inside a record");
  if (br < 0 || (rr > 0 && br % rr != 0)) data_error("ERROR - RCDATA_R ends inside a record");
  const std::int64_t n = bi / ri;
  if (rr > 0 && br / rr != n)
    data_error("ERROR - RCDATA_I holds " + std::to_string(n) + " records, RCDATA_R " +
               std::to_string(br / rr));
  // Records the data preparation wrote and the files no longer hold: a
  // spoiled count or cut files.
  const std::int64_t expected = st.mi.DATA_COUNTS[2];
  // Only a shortage stops the run; a surplus is accepted and counted.
  if (n < expected) {
    free_line("ERROR - RCDATA_I holds " + std::to_string(n) + " records,");
    data_error("        the model information expects " + std::to_string(expected));
  }
  return n;
}

BufferPlan plan_buffers(Zav5State& st, std::int64_t nrec) {
  BufferPlan p;
  const Counts& n = st.n;
  p.NREC = nrec;
  const std::int64_t b = 4LL * (st.mi.NI_RC + st.mi.NR_RC);
  p.needed = std::max<std::int64_t>(1, (b * nrec + 1023) / kMB);
  const std::int64_t F = n.NFIX_EQ;
  const auto tenth = static_cast<std::int64_t>(0.1f * static_cast<float>(F * (F + 1)));
  // MB set aside for the equations before records get any. With neq + NGS_EQ = 1000000 and F =
  // 1000, 24000000 + 4 * (9000 + 100100) bytes give 23.
  const std::int64_t f = (24LL * (n.neq + n.NGS_EQ) + 4 * (9 * F + tenth)) / kMB;
  p.ava_mem = st.par.MEM_MB - f;
  p.MGSGR = n.MAX_ABSORB > 0 ? st.mi.MN_ABGR(n.MAX_ABSORB) : 500;
  // The factor is 1/262144, so the block buffer gets about four times the size of the largest
  // group. At 80 bytes a record and MGSGR 50000, 4000000 bytes give 15.3, rounded up to 16 MB, or
  // 209715 records.
  p.ip_buf_mem = static_cast<std::int32_t>(
      std::ceil(static_cast<float>(st.mi.NI_RC + st.mi.NR_RC) * static_cast<float>(p.MGSGR) * 4.0f *
                3.814697265625e-06f));
  if (p.ip_buf_mem >= 2048 || static_cast<std::int64_t>(p.ip_buf_mem) * kMB < b * p.MGSGR) {
    fatal_stop(st.run, st.current_routine, "Largest possible GS group can not be in buffer MGSGR",
               "", p.MGSGR);
  }
  if (p.needed + p.ip_buf_mem <= p.ava_mem) {
    p.rc_mem = p.needed;
    p.n_i_mem = nrec;
  } else {
    p.rc_mem = p.ava_mem - p.ip_buf_mem;
    // If the equations and the block buffer use up the limit, rc_mem is negative and the maximum
    // makes this 0: every record then goes to the blocks.
    p.n_i_mem = std::max<std::int64_t>(0, std::min(nrec, p.rc_mem * kMB / b));
  }
  p.n_p_ibuf = static_cast<std::int64_t>(p.ip_buf_mem) * kMB / b;
  p.n_ibuf = (nrec - p.n_i_mem) / p.n_p_ibuf + 5;
  return p;
}

void BUFFER_MAN(Zav5State& st, const BufferPlan& plan, std::int32_t& status) {
  status = 0;
  st.current_routine = "BUFFER_MAN_S";
  allocate_record_buffers(st, plan);
  free_line();
  GroupStager groups(st, plan);
  if (groups.gs) open_group_file(st);
  free_line();

  const DesignPlan& dp = st.plan;
  const std::int32_t NI = st.rec.NI, NR = st.rec.NR, NT = st.NT();
  // Declared outside the chunk loop so that the weights in force carry over from one chunk to the
  // next.
  std::vector<double> weight(static_cast<std::size_t>(NT), 1.0);
  std::vector<std::int32_t> ci(static_cast<std::size_t>(kChunk * NI));
  std::vector<float> cr(static_cast<std::size_t>(kChunk * NR));
  (void)fio::rewind(unit::kRcdataI);
  (void)fio::rewind(unit::kRcdataR);
  for (std::int64_t done = 0; done < plan.NREC;) {
    const std::int64_t m = std::min(kChunk, plan.NREC - done);
    fio::IoStatus s = fio::read_stream(unit::kRcdataI, std::span<std::int32_t>(ci.data(), m * NI));
    if (s.ok() && NR > 0) s = fio::read_stream(unit::kRcdataR, std::span<float>(cr.data(), m * NR));
    if (!s.ok()) data_error("ERROR - reading the recoded data: " + s.message);
    for (std::int64_t r = 0; r < m; ++r) {
      std::int32_t* I = ci.data() + r * NI;
      float* V = cr.data() + r * NR;
      // Skipped records are neither checked nor allowed to change the weights in force.
      if (I[NI - 3] == 0) continue;
      // Must precede groups.add, which replaces the level in the record by the group number. The
      // record number is 1-based over the whole file: the first record of the second chunk is
      // 65537.
      check_record(dp, I, done + r + 1);
      resolve_weights(dp, NT, V, weight);
      groups.add(I, V);
    }
    done += m;
  }
  // The last group is still staged when the data end, so it is placed first and the partly filled
  // block written after it.
  groups.close_group();
  groups.write_block();
  // GS_GROUP_NO is the next free number, hence the minus 1. The level blocks of the set-up are
  // sized by gs_levels and indexed by group number, so the two must agree.
  if (groups.gs && groups.GS_GROUP_NO - 1 != dp.gs_levels)
    data_error("ERROR - the data hold " + std::to_string(groups.GS_GROUP_NO - 1) +
               " groups of the absorbed effect, the model information counts " +
               std::to_string(dp.gs_levels));
}

}  // namespace zav::iod
