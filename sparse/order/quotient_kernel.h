// The elimination on a quotient graph that the approximate minimum degree
// ordering, its quasi-dense variant and the approximate minimum fill
// ordering share. One template for every integer width and pivot rule:
//   Rule::amd   approximate external degree, degree lists 1..n
//   Rule::qamd  as amd, with rows of high degree set aside in a dense list
//               (list n_total) and ordered last
//   Rule::amf   approximate fill score, score buckets 0..bucket_count+1
//
// Nodes are variables or elements; every list lives in the one workspace
// `ws`, addressed by node_start/node_len. The names of the arrays are those
// of the kernels' argument lists (amd.h, qamd.h, amf.h), which describe
// them and their contents on exit.
//
// Beyond the plain algorithm:
// - When a compression does not free room for the element being built the
//   workspace grows (the order of the lists, and so the permutation, does
//   not depend on where the lists stand).
// - The marker flag is reset before it could pass the type's range (see
//   KernelLimits); hash keys are summed in a type twice as wide.
// - Approximate minimum degree and minimum fill: the list of a variable
//   with very many entries is kept in summary form (LongList) and its part
//   of the degree (and fill) update is worked out from the other variables
//   of the pivot's list and the elements they reach, instead of rewalking
//   the whole list in every step. Degrees, fill sums, absorptions, hash
//   keys and list orders come out as from the plain walk, so the
//   permutation is the same. At most 64 lists are kept so, the longest
//   ones: a list more than twice as long as the shortest kept takes its
//   place, and a kept list that shrinks to half the threshold goes back
//   to plain form.
// - A list that would grow past its own storage, a pivot search that finds
//   nothing, or a dense step that leaves rows unnumbered ends the kernel
//   with KernelStatus::internal_error instead of writing outside a list.
// - The per-node fields that the scans read for every element or variable
//   they meet (mark, degree, size, element count, list start and length,
//   element slot bits) live side by side in one record per node, and a
//   variable's degree-list links and variable slot bits in another, so that
//   a visit costs one cache line instead of several. The records, the
//   workspace and the list heads lie in huge pages (the visits are
//   scattered over tens of megabytes); they are loaded from the argument
//   arrays on entry and written back on exit (the workspace is not).
// - A pivot step asks for the records and lists it is about to visit ahead
//   of its scans; most lists are too short for a prefetch within the list.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/fio/list_output.h"
#include "common/fio/units.h"
#include "common/memory/array1.h"
#include "common/memory/huge_pages.h"
#include "sparse/order/dense_rows.h"
#include "sparse/order/long_list.h"
#include "sparse/order/order_status.h"

namespace zav::order {

enum class KernelStatus { ok, internal_error };

// Bucket of an approximate fill score s among n variables: s itself up to
// n, above it q = max(1, n/8) scores to a bucket, at most bucket_count.
template <class Int>
Int amf_bucket_of(Int s, Int n, Int bucket_count) {
  if (s <= n) return s;
  const Int q = std::max<Int>(1, n / 8);
  return std::min<Int>(n + (s - n) / q, bucket_count);
}

// The fill score of a quotient q = numerator / (size + 1): the nearest
// integer (halves away from zero) below 2147483646, else q/n rounded the
// same way if that is below, else 2147483646; at least 1. The 8-byte form
// compares with 2^63 and caps at 2^63 - 2.
template <class Int>
Int amf_round_score(double q, Int n) {
  const double bound = sizeof(Int) == 4 ? 2147483646.0 : 9223372036854775808.0;
  const Int cap = sizeof(Int) == 4 ? Int(2147483646) : std::numeric_limits<Int>::max() - 1;
  Int score;
  if (q < bound) {
    score = static_cast<Int>(std::llround(q));
  } else {
    q /= static_cast<double>(n);
    score = q < bound ? static_cast<Int>(std::llround(q)) : cap;
  }
  return score < 1 ? Int(1) : score;
}

namespace detail {

enum class Rule { amd, qamd, amf };

template <class Int>
using Wide = std::conditional_t<sizeof(Int) == 4, std::int64_t, __int128>;
template <class Int>
using HashKey = std::conditional_t<sizeof(Int) == 4, std::uint64_t, unsigned __int128>;

// The hot fields of one node, and a view of one of them that reads like the
// argument array it stands for: f(i) is node i's field.
template <class Int>
struct NodeRecord {
  Int mark = 0, deg = 0, sv = 0, ec = 0, ns = 0, len = 0;
  std::uint64_t ebits = 0;  // the bits of its slots (element part)
};
// A variable's neighbours in its degree list or hash bucket, side by side
// (unlinking and linking read and write both), and its slot bits (read for
// every variable that joins the pivot's list, as it leaves its degree list).
template <class Int>
struct LinkRecord {
  Int prev = 0, next = 0;
  std::uint64_t vbits = 0;  // the bits of its slots (variable part)
};
template <class Int, class R, Int R::*F>
struct Field {
  R* base = nullptr;
  Int& operator()(Int i) const { return base[i].*F; }
};
template <class Int, Int NodeRecord<Int>::*F>
using NodeField = Field<Int, NodeRecord<Int>, F>;
template <class Int, Int LinkRecord<Int>::*F>
using LinkField = Field<Int, LinkRecord<Int>, F>;

template <class Int>
struct KernelArrays {
  Int n = 0;
  Int* ws_len = nullptr;
  Array1<Int>* node_start = nullptr;
  Int* ws_free = nullptr;
  Array1<Int>* node_len = nullptr;
  Array1<Int>* ws = nullptr;
  // When set, the input lists ws(1 .. ws_free - 1) are read from here and
  // ws itself is not used.
  const Int* lists = nullptr;
  Array1<Int>* sv_size = nullptr;
  Array1<Int>* elem_count = nullptr;
  Array1<Int>* prev_link = nullptr;
  Int* compressions = nullptr;
  Array1<Int>* degree = nullptr;
  Array1<Int>* list_head = nullptr;
  Array1<Int>* next_link = nullptr;
  Array1<Int>* mark = nullptr;
  // qamd
  Array1<Int>* dense_size = nullptr;
  Int n_total = 0, qd_variant = 2, qd_control = 1;
  // amf
  Array1<Int>* fill_score = nullptr;
  Int bucket_count = 0;
};

// The arrays that every rule shares, as the entries pass them.
template <class Int>
KernelArrays<Int> kernel_arrays(Int n, Int& ws_len, Array1<Int>& node_start, Int& ws_free,
                                Array1<Int>& node_len, Array1<Int>& ws, Array1<Int>& sv_size,
                                Array1<Int>& elem_count, Array1<Int>& prev_link, Int& compressions,
                                Array1<Int>& degree, Array1<Int>& list_head, Array1<Int>& next_link,
                                Array1<Int>& mark) {
  KernelArrays<Int> a;
  a.n = n;
  a.ws_len = &ws_len;
  a.node_start = &node_start;
  a.ws_free = &ws_free;
  a.node_len = &node_len;
  a.ws = &ws;
  a.sv_size = &sv_size;
  a.elem_count = &elem_count;
  a.prev_link = &prev_link;
  a.compressions = &compressions;
  a.degree = &degree;
  a.list_head = &list_head;
  a.next_link = &next_link;
  a.mark = &mark;
  return a;
}

template <class Int, Rule R>
class QuotientKernel {
 public:
  QuotientKernel(const KernelArrays<Int>& a, const KernelLimits& limits)
      : n(a.n),
        ws_len(*a.ws_len),
        ns_arg(*a.node_start),
        ws_free(*a.ws_free),
        len_arg(*a.node_len),
        ws_arg(*a.ws),
        lists_in(a.lists),
        sv_arg(*a.sv_size),
        ec_arg(*a.elem_count),
        prev_arg(*a.prev_link),
        ncmpa(*a.compressions),
        deg_arg(*a.degree),
        head_arg(*a.list_head),
        next_arg(*a.next_link),
        mark_arg(*a.mark),
        dsz(a.dense_size),
        n_total(a.n_total),
        qd_variant(a.qd_variant),
        qd_control(a.qd_control),
        fscore(a.fill_score),
        bucket_count(a.bucket_count) {
    limit = limits.marker_limit > 0 ? static_cast<Wide<Int>>(limits.marker_limit)
                                    : static_cast<Wide<Int>>(std::numeric_limits<Int>::max());
    // A step raises the flag by at most n; below this floor no reset helps.
    if (limits.marker_limit > 0)
      limit = std::max<Wide<Int>>(limit, 4 * static_cast<Wide<Int>>(n) + 8);
    if constexpr (R != Rule::qamd) {
      long_from = limits.long_list > 0    ? static_cast<Wide<Int>>(limits.long_list)
                  : limits.long_list == 0 ? kLongListDefault
                                          : 0;
    }
  }

  KernelStatus run() {
    ncmpa = 0;
    if (n < 1) return KernelStatus::ok;
    load_nodes();
    const KernelStatus st = eliminate();
    store_nodes();
    return st;
  }

 private:
  KernelStatus eliminate() {
    if (!initialise()) return KernelStatus::internal_error;
    while (nel < n) {
      Int me = 0;
      if constexpr (R == Rule::amf) {
        me = amf_pivot();
        if (me == 0) {
          fio::write_list(fio::kStdout, "AMF internal error");
          ncmpa = -n;
          return KernelStatus::internal_error;
        }
      } else if constexpr (R == Rule::qamd) {
        Int d = mindeg;
        while (d < n_total && head(d) <= 0) ++d;
        if (d >= n_total) {
          const Int h = head(n_total);
          if (h <= 0) return KernelStatus::internal_error;
          if (deg(h) > n_total + 1) {
            restart();
            continue;
          }
          if (!final_dense_step(h)) return KernelStatus::internal_error;
          continue;
        }
        mindeg = d;
        me = head(d);
      } else {
        Int d = mindeg;
        while (d <= n && head(d) <= 0) ++d;
        if (d > n) return KernelStatus::internal_error;
        mindeg = d;
        me = head(d);
      }
      if (!pivot_step(me)) return KernelStatus::internal_error;
    }
    final_numbering();
    return KernelStatus::ok;
  }

  // ----- the arrays -----
  Int n;
  Int& ws_len;
  Array1<Int>& ns_arg;
  Int& ws_free;
  Array1<Int>& len_arg;
  Array1<Int>& ws_arg;
  const Int* lists_in;
  Array1<Int>& sv_arg;
  Array1<Int>& ec_arg;
  Array1<Int>& prev_arg;
  Int& ncmpa;
  Array1<Int>& deg_arg;
  Array1<Int>& head_arg;
  Array1<Int>& next_arg;
  Array1<Int>& mark_arg;
  // The node records (index 0 unused) and the views the algorithm works
  // through, named as the argument arrays they stand for.
  using Rec = NodeRecord<Int>;
  HugeVector<Rec> nodes;
  NodeField<Int, &Rec::mark> mark;
  NodeField<Int, &Rec::deg> deg;
  NodeField<Int, &Rec::sv> sv;
  NodeField<Int, &Rec::ec> ec;
  NodeField<Int, &Rec::ns> ns;
  NodeField<Int, &Rec::len> len;

  // The workspace, the list heads and the links, copied into huge pages on
  // entry (the scans visit them in scattered order); the heads and links
  // are copied back on exit.
  HugeArray<Int> ws, head;
  using Link = LinkRecord<Int>;
  HugeVector<Link> links;
  LinkField<Int, &Link::prev> prev;
  LinkField<Int, &Link::next> next;
  static void copy_in(const Array1<Int>& from, HugeArray<Int>& to) {
    to.lo = from.lo();
    to.v.resize(static_cast<std::size_t>(from.size()));
    std::copy(from.begin(), from.end(), to.v.begin());
  }
  static void copy_out(const HugeArray<Int>& from, Array1<Int>& to) {
    std::copy(from.v.begin(), from.v.end(), to.begin());
  }

  void load_nodes() {
    ws.v.resize(static_cast<std::size_t>(std::max<Int>(ws_len, 1)));
    const Int* from = lists_in != nullptr ? lists_in : ws_arg.data();
    std::copy(from, from + (ws_free - 1), ws.v.begin());
    copy_in(head_arg, head);
    links.resize(static_cast<std::size_t>(n) + 1);
    prev.base = next.base = links.data();
    for (Int i = 1; i <= n; ++i) links[static_cast<std::size_t>(i)] = {prev_arg(i), next_arg(i), 0};
    nodes.assign(static_cast<std::size_t>(n) + 1, Rec{});
    for (Int i = 1; i <= n; ++i) {
      Rec& r = nodes[static_cast<std::size_t>(i)];
      r.mark = mark_arg(i);
      r.deg = deg_arg(i);
      r.sv = sv_arg(i);
      r.ec = ec_arg(i);
      r.ns = ns_arg(i);
      r.len = len_arg(i);
    }
    Rec* base = nodes.data();
    mark.base = deg.base = sv.base = ec.base = ns.base = len.base = base;
  }
  // The scans of long lists meet nodes scattered over the records: they ask
  // for the record kAhead entries on before they need it.
  static constexpr Int kAhead = 8;
  void prefetch(Int i) const { __builtin_prefetch(nodes.data() + i); }
  void store_nodes() {
    copy_out(head, head_arg);
    for (Int i = 1; i <= n; ++i) {
      prev_arg(i) = prev(i);
      next_arg(i) = next(i);
    }
    // The contents are garbage on exit; a workspace that grew says so.
    if (lists_in == nullptr && ws_arg.size() < ws_len) ws_arg.resize(ws_len);
    for (Int i = 1; i <= n; ++i) {
      const Rec& r = nodes[static_cast<std::size_t>(i)];
      mark_arg(i) = r.mark;
      deg_arg(i) = r.deg;
      sv_arg(i) = r.sv;
      ec_arg(i) = r.ec;
      ns_arg(i) = r.ns;
      len_arg(i) = r.len;
    }
  }
  Array1<Int>* dsz;
  Int n_total, qd_variant, qd_control;
  Array1<Int>* fscore;
  Int bucket_count;

  // ----- scalars -----
  Wide<Int> limit = 0;
  Int flag = 2, mindeg = 1, nel = 0, hmod = 1, dmax = 0;
  Wide<Int> mem = 0, maxmem = 0;
  bool weighted = false;
  // qamd
  Int threshold = 0, dense_total = 0, full_total = 0, dense_tail = 0;
  // amf: element fill terms and variable fill sums of one step, and the
  // minimum bucket. Kept wide: the terms pass the 4-byte range long before
  // the capped scores do.
  std::vector<double> fill;
  Int min_bucket = 0;

  // long lists (not for the quasi-dense variant): slots of variables kept
  // in summary form, numbered as they are taken (a number is never used
  // twice); per node the set of slots whose element part or variable part
  // holds it; per element its short weight (degree minus the sizes of the
  // slot variables in its list) and per pair of slots the number of
  // elements they share.
  static constexpr Wide<Int> kLongListDefault = kLongListFrom;
  // Slots in use at most, one bit each. A step whose list holds more long
  // lists than this gives none of them a slot.
  static constexpr Int kMaxLive = kLongListSlots;
  // Up to this many slot variables in Lp the groups of waiting elements
  // inside it are looked up by the subsets of its slots.
  static constexpr std::size_t kSubsetSlots = 10;
  using Long = LongList<Int, Wide<Int>, HashKey<Int>>;
  Wide<Int> long_from = 0;
  std::vector<Long> longs;
  Int live_slots = 0;
  // Per slot its bit, one of 64 (one free when it was taken), per bit the
  // slot in use with it (-1 none); a node's slots are the slots of its
  // bits (element part beside its hot fields, variable part beside its
  // links).
  std::vector<std::uint8_t> slot_bit;
  std::array<Int, 64> bit_users{};
  std::array<Int, 64> bit_owner{};
  std::uint64_t lp_bits = 0;
  // Per pair of bits (so of slots in use) the number of elements the two
  // slots share.
  std::vector<Wide<Int>> shared;
  void pair_add(Int k, Int l, Wide<Int> by) {
    const std::size_t a = slot_bit[static_cast<std::size_t>(k)],
                      b = slot_bit[static_cast<std::size_t>(l)];
    shared[a * 64 + b] += by;
    shared[b * 64 + a] += by;
  }
  HugeVector<Int> slot_of;
  HugeVector<Wide<Int>> short_weight;
  std::vector<Int> touched, absorb_next;
  // Elements whose variables are all slot variables, grouped by the bits
  // of their slots (wait_key: the group an element stands in; absorbed once
  // all of its slots are in one pivot's list); elements with a negative
  // short weight, under each of their slots (checked in every step that
  // reaches them; odd_seen: the step that last did); and those whose short
  // weight rose to 0, which join the waiting in the next step with slots in
  // Lp.
  std::unordered_map<std::uint64_t, std::vector<Int>> waiting;
  std::vector<std::vector<Int>> odd_at;
  std::vector<std::vector<std::uint64_t>> groups_at;  // per slot: groups it is lowest in
  HugeVector<std::uint64_t> wait_key;
  HugeVector<Int> odd_seen;
  std::vector<Int> to_wait;
  Int odd_step = 0;
  Int cur_me = 0;
  // The slots of the pivot's list in one step, and per slot whether it is
  // one of them.
  std::vector<Int> lp;
  std::vector<char> in_lp;
  std::vector<Int> finish_slots;

  Int& dense_size(Int i) { return (*dsz)(i); }
  Int& fill_score(Int i) { return (*fscore)(i); }
  bool dense(Int i) const {
    if constexpr (R == Rule::qamd) return deg(i) > n_total;
    return false;
  }

  // ----- lists -----
  Int amf_bucket(Int s) const { return amf_bucket_of(s, n, bucket_count); }
  Int list_of(Int i) {
    if constexpr (R == Rule::amf) return amf_bucket(fill_score(i));
    return deg(i);
  }
  void push_head(Int i, Int k) {
    const Int inext = head(k);
    if (inext != 0) prev(inext) = i;
    next(i) = inext;
    prev(i) = 0;
    head(k) = i;
  }
  void unlink(Int i) {
    const Int ilast = prev(i), inext = next(i);
    if (inext != 0) prev(inext) = ilast;
    if (ilast != 0) {
      next(ilast) = inext;
    } else {
      head(list_of(i)) = inext;
    }
  }
  // A variable reached by the new element leaves its degree list (dense
  // rows stay in the dense list).
  void take_out(Int i) {
    if (dense(i)) return;
    unlink(i);
  }
  void dense_append(Int i) {
    next(i) = 0;
    prev(i) = dense_tail;
    if (dense_tail != 0) {
      next(dense_tail) = i;
    } else {
      head(n_total) = i;
    }
    dense_tail = i;
  }
  void dense_push(Int i) {
    const Int inext = head(n_total);
    next(i) = inext;
    prev(i) = 0;
    if (inext != 0) {
      prev(inext) = i;
    } else {
      dense_tail = i;
    }
    head(n_total) = i;
  }

  // ----- marker flag -----
  // The flag rises by `by`; the marks must stay representable up to the
  // flag plus twice n (a restart of the quasi-dense variant hands out up to
  // n further marker values).
  void advance(Wide<Int> by) {
    const Wide<Int> room = limit - static_cast<Wide<Int>>(flag) - 2 * static_cast<Wide<Int>>(n) - 2;
    if (by > room) {
      for (Int x = 1; x <= n; ++x)
        if (mark(x) != 0) mark(x) = 1;
      flag = 2;
    }
    flag = static_cast<Int>(flag + by);
  }

  // ----- workspace -----
  void grow() {
    const Wide<Int> maxlen = std::numeric_limits<Int>::max();
    Wide<Int> want = static_cast<Wide<Int>>(ws_free) + std::max<Wide<Int>>(n, ws_len / 4);
    if (want > maxlen) want = maxlen;
    if (want < ws_free) throw std::bad_alloc();
    ws.v.resize(static_cast<std::size_t>(want));
    ws_len = static_cast<Int>(want);
  }

  // Moves every live list to the front of ws, then the partial element
  // that starts at pme1; returns its new start.
  Int compress(Int pme1) {
    ++ncmpa;
    for (Int j = 1; j <= n; ++j) {
      const Int pn = ns(j);
      if (pn > 0) {
        ns(j) = ws(pn);
        ws(pn) = -j;
      }
    }
    Int pdst = 1, psrc = 1;
    const Int pend = pme1 - 1;
    while (psrc <= pend) {
      const Int j = -ws(psrc);
      ++psrc;
      if (j > 0) {
        ws(pdst) = ns(j);
        ns(j) = pdst;
        ++pdst;
        for (Int k = 0; k < len(j) - 1; ++k) ws(pdst++) = ws(psrc++);
      }
    }
    const Int start = pdst;
    for (Int p = pme1; p < ws_free; ++p) ws(pdst++) = ws(p);
    ws_free = pdst;
    return start;
  }

  // ----- long lists -----
  bool long_on() const {
    if constexpr (R != Rule::qamd) return long_from > 0;
    return false;
  }
  static __int128 sq_term(Int d) { return static_cast<__int128>(d) * d - d; }
  Int slot(Int i) const { return long_on() ? slot_of[static_cast<std::size_t>(i)] : Int(-1); }
  // The number of elements slots k and l share (k = l: the elements of k).
  Wide<Int> pair(Int k, Int l) const {
    return k == l ? longs[static_cast<std::size_t>(k)].n_elems
                  : shared[static_cast<std::size_t>(slot_bit[static_cast<std::size_t>(k)]) * 64 +
                           slot_bit[static_cast<std::size_t>(l)]];
  }
  Wide<Int>& sw(Int e) { return short_weight[static_cast<std::size_t>(e)]; }
  Long& slot_list(Int k) { return longs[static_cast<std::size_t>(k)]; }
  Rec& rec(Int e) { return nodes[static_cast<std::size_t>(e)]; }
  Link& lnk(Int j) { return links[static_cast<std::size_t>(j)]; }
  std::uint64_t bit_of(Int k) const {
    return std::uint64_t{1} << slot_bit[static_cast<std::size_t>(k)];
  }
  // The slots of a node's bits, one call each.
  template <class F>
  void each_slot(std::uint64_t bits, F f) const {
    while (bits != 0) {
      f(bit_owner[static_cast<std::size_t>(std::countr_zero(bits))]);
      bits &= bits - 1;
    }
  }
  bool e_any(Int e) { return rec(e).ebits != 0; }
  bool e_has(Int e, Int k) { return (rec(e).ebits & bit_of(k)) != 0; }
  bool v_has(Int j, Int k) { return (lnk(j).vbits & bit_of(k)) != 0; }
  template <class F>
  void e_each(Int e, F f) {
    each_slot(rec(e).ebits, f);
  }
  void e_push(Int e, Int k) { rec(e).ebits |= bit_of(k); }
  void v_push(Int j, Int k) { lnk(j).vbits |= bit_of(k); }
  bool e_remove(Int e, Int k) {
    if (!e_has(e, k)) return false;
    rec(e).ebits &= ~bit_of(k);
    return true;
  }
  void v_remove(Int j, Int k) { lnk(j).vbits &= ~bit_of(k); }
  bool lp_has(Int k) const { return in_lp[static_cast<std::size_t>(k)] != 0; }
  static Wide<Int> size_of(Int v) { return v < 0 ? -static_cast<Wide<Int>>(v) : v; }

  // Element e was absorbed: it leaves every slot list.
  void absorbed(Int e) {
    if (!long_on()) return;
    const std::uint64_t bits = rec(e).ebits;
    if (bits == 0) return;
    rec(e).ebits = 0;
    each_slot(bits, [&](Int k) {
      Long& L = slot_list(k);
      L.deg_sum -= deg(e);
      L.sq_sum -= sq_term(deg(e));
      L.elem_key -= static_cast<HashKey<Int>>(e);
      L.n_elems -= 1;
      each_slot(bits & ~(bit_of(k) | (bit_of(k) - 1)), [&](Int l) { pair_add(k, l, -1); });
    });
  }
  void drop_var(Int j, Int k, Wide<Int> size) {
    Long& L = slot_list(k);
    --L.n_vars;
    L.var_size -= size;
    L.var_key -= static_cast<HashKey<Int>>(j);
  }
  // Variable i stops being principal (merged or eliminated with a pivot).
  void var_leaves(Int i) {
    if (!long_on()) return;
    const std::uint64_t bits = lnk(i).vbits;
    if (bits == 0) return;
    lnk(i).vbits = 0;
    const Wide<Int> w = size_of(sv(i));
    each_slot(bits, [&](Int k) { drop_var(i, k, w); });
  }
  // b merges into a: the lists holding a gain b's size.
  void var_merges(Int a, Int b) {
    if (!long_on()) return;
    const Wide<Int> w = size_of(sv(b));
    var_leaves(b);
    each_slot(lnk(a).vbits, [&](Int k) { slot_list(k).var_size += w; });
  }
  // only: the one slot e just joined when it already had a negative short
  // weight (it stands under its other slots).
  void wait_for(Int e, Int only = -1) {
    if (!e_any(e) || sw(e) > 0) return;
    if (sw(e) < 0) {
      if (only >= 0) {
        odd_at[static_cast<std::size_t>(only)].push_back(e);
      } else {
        e_each(e, [&](Int k) { odd_at[static_cast<std::size_t>(k)].push_back(e); });
      }
      return;
    }
    const std::uint64_t key = rec(e).ebits;
    std::uint64_t& at = wait_key[static_cast<std::size_t>(e)];
    if (at == key) return;
    at = key;
    std::vector<Int>& group = waiting[key];
    if (group.empty()) {
      Int low = std::numeric_limits<Int>::max();
      e_each(e, [&](Int k) { low = std::min(low, k); });
      groups_at[static_cast<std::size_t>(low)].push_back(key);
    }
    group.push_back(e);
  }
  // The waiting elements of one group (key) that lie wholly inside Lp are
  // absorbed; entries that no longer wait there leave it.
  void absorb_waiting(std::vector<Int>& list, std::uint64_t key, Int me) {
    std::size_t keep = 0;
    for (Int e : list) {
      std::uint64_t& at = wait_key[static_cast<std::size_t>(e)];
      if (at != key) continue;
      if (!e_any(e) || sw(e) != 0) {
        at = 0;
        continue;
      }
      if (!all_in_lp(e) || mark(e) >= flag) {
        list[keep++] = e;
        continue;
      }
      at = 0;
      absorb_now(e, me);
    }
    list.resize(keep);
  }

  // The list of i goes into a new slot. With every bit in use, the
  // shortest list kept goes back to plain form when i's list is more than
  // twice as long; otherwise i's list stays plain.
  void promote(Int i) {
    if (live_slots >= kMaxLive) {
      Int shortest = -1;
      Wide<Int> least = 0;
      for (Int k : bit_owner) {
        if (k < 0) continue;
        const Wide<Int> ln = slot_list(k).n_elems + slot_list(k).n_vars;
        if (shortest < 0 || ln < least) {
          shortest = k;
          least = ln;
        }
      }
      if (2 * least >= len(i)) return;
      demote(shortest);
    }
    const Int k = static_cast<Int>(longs.size());
    longs.emplace_back();
    odd_at.emplace_back();
    groups_at.emplace_back();
    in_lp.push_back(0);
    const auto least = std::min_element(bit_users.begin(), bit_users.end());
    slot_bit.push_back(static_cast<std::uint8_t>(least - bit_users.begin()));
    ++*least;
    bit_owner[static_cast<std::size_t>(least - bit_users.begin())] = k;
    ++live_slots;
    slot_of[static_cast<std::size_t>(i)] = k;
    Long& L = longs.back();
    L.var = i;
    L.size = sv(i);
    const Int p1 = ns(i), pe = p1 + ec(i), pend = p1 + len(i);
    for (Int q = p1; q < pe; ++q) {
      const Int e = ws(q);
      if (mark(e) == 0) continue;
      L.elems.push_back(e);
      e_each(e, [&](Int l) { pair_add(k, l, 1); });
      e_push(e, k);
      L.n_elems += 1;
      L.deg_sum += deg(e);
      L.sq_sum += sq_term(deg(e));
      L.elem_key += static_cast<HashKey<Int>>(e);
      const bool was_odd = sw(e) < 0;
      sw(e) -= L.size;
      wait_for(e, was_odd ? k : -1);
    }
    for (Int q = pe; q < pend; ++q) {
      const Int j = ws(q);
      // The newest slot stands first in a chain.
      if (sv(j) <= 0 || v_has(j, k)) continue;
      L.vars.push_back(j);
      v_push(j, k);
      ++L.n_vars;
      L.var_size += sv(j);
      L.var_key += static_cast<HashKey<Int>>(j);
    }
  }
  void free_slot(Int k) {
    Long& L = slot_list(k);
    L.elems.for_each([&](Int e) {
      if (!e_remove(e, k)) return;
      const bool was_odd = sw(e) < 0;
      sw(e) += L.size;
      if (was_odd && sw(e) == 0) to_wait.push_back(e);
    });
    L.vars.for_each([&](Int j) { v_remove(j, k); });
    odd_at[static_cast<std::size_t>(k)] = {};
    groups_at[static_cast<std::size_t>(k)] = {};
    slot_of[static_cast<std::size_t>(L.var)] = -1;
    --live_slots;
    const std::size_t b = slot_bit[static_cast<std::size_t>(k)];
    --bit_users[b];
    bit_owner[b] = -1;
    for (std::size_t x = 0; x < 64; ++x) shared[b * 64 + x] = shared[x * 64 + b] = 0;
    L = Long{};
  }
  // Writes the list of slot k back into the variable's own storage, as the
  // plain kernel holds it, and frees the slot.
  void demote(Int k) {
    Long& L = slot_list(k);
    const Int i = L.var;
    Int q = ns(i), ne = 0;
    if (L.pending) {
      ws(q++) = cur_me;
      ++ne;
    }
    L.elems.for_each([&](Int e) {
      if (!e_has(e, k)) return;
      ws(q++) = e;
      ++ne;
    });
    L.vars.for_each([&](Int j) {
      if (v_has(j, k)) ws(q++) = j;
    });
    ec(i) = ne;
    len(i) = q - ns(i);
    free_slot(k);
  }
  // The scans read the slot of every variable of Lp while slots are in
  // use: asked for when the variable joins Lp.
  void ask_slots(Int i) const {
    if (!long_on() || live_slots == 0) return;
    __builtin_prefetch(slot_of.data() + i);
  }
  void absorb_now(Int e, Int me) {
    ns(e) = -me;
    mark(e) = 0;
    absorbed(e);
  }

  // The marks and slot sums of long_phase for any number of slot variables
  // in Lp, and the fill terms of the minimum fill rule.
  void long_marks() {
    for (Int e : touched) {
      const std::uint64_t bits = rec(e).ebits & lp_bits;
      if (bits == 0) continue;
      const Wide<Int> sc = static_cast<Wide<Int>>(deg(e)) + flag - mark(e);
      bool any = false;
      __int128 big_l = 0;
      each_slot(bits, [&](Int k) {
        any = true;
        Long& L = slot_list(k);
        L.short_sum += sc;
        mark(e) -= L.size;
        big_l += L.size;
      });
      if (!any) continue;
      if constexpr (R == Rule::amf) {
        // Its fill term in place of the one it would have if no other
        // variable of Lp reached it.
        const __int128 d = deg(e), x = mark(e) - flag;
        const __int128 fix =
            (x > 0 ? (2 * d - x - 1) * x : 0) - (sq_term(deg(e)) - big_l * big_l + big_l);
        each_slot(bits, [&](Int k) { slot_list(k).fill_fix += fix; });
      }
      if (mark(e) == flag) absorb_next.push_back(e);
    }
  }
  bool all_in_lp(Int e) { return (rec(e).ebits & ~lp_bits) == 0; }

  // Between scan 1 and scan 2, with lp the slots of the pivot's list: the
  // marks of the elements the other variables reached get the slot
  // variables' part, each slot's element sum outside Lp is formed, Lp and
  // the pivot leave the variable parts, and the elements that lie wholly
  // inside Lp and in a slot list are absorbed (as scan 2 would).
  void long_phase(Int me, Int pme1, Int pme2) {
    // The elements to absorb are known once their marks are complete; they
    // are absorbed after the sums, in the order of `touched`.
    absorb_next.clear();
    if (R != Rule::amf && lp.size() == 1) {
      // One slot variable in Lp (the usual case): its sum kept in a local.
      const Int k = lp[0];
      Long& L = slot_list(k);
      const Int size = L.size, fl = flag;
      const std::uint64_t kbit = bit_of(k);
      Wide<Int> sum = 0;
      for (Int e : touched) {
        Rec& r = nodes[static_cast<std::size_t>(e)];
        if ((r.ebits & kbit) == 0) continue;
        sum += static_cast<Wide<Int>>(r.deg) + fl - r.mark;
        r.mark -= size;
        if (r.mark == fl) absorb_next.push_back(e);
      }
      L.short_sum += sum;
    } else {
      long_marks();
    }
    const bool pairs_only = lp.size() <= 2;
    for (Int k : lp) {
      Long& L = slot_list(k);
      Wide<Int> s = L.deg_sum - L.short_sum;
      for (Int l : lp) s -= static_cast<Wide<Int>>(slot_list(l).size) * pair(k, l);
      L.step_sum = s;
      L.short_sum = 0;
      if constexpr (R == Rule::amf) {
        // Sum of L(e)(L(e) - 1) over the elements, L(e) the sizes of the
        // slot variables of Lp that hold e: from the pair counts while Lp
        // holds at most two slot variables.
        L.fill_walk = !pairs_only;
        if (pairs_only) {
          __int128 lin = 0, sq = 0;
          const __int128 wk = L.size;
          sq += wk * wk * pair(k, k);
          lin += wk * pair(k, k);
          for (Int l : lp) {
            if (l == k) continue;
            const __int128 wl = slot_list(l).size;
            sq += (2 * wk * wl + wl * wl) * pair(k, l);
            lin += wl * pair(k, l);
          }
          L.step_fill = L.sq_sum - (sq - lin) + L.fill_fix;
          L.fill_walk = L.step_fill >= (static_cast<__int128>(1) << 53);
        }
        L.fill_fix = 0;
      }
    }
    for (Int pme = pme1; pme <= pme2; ++pme) {
      const Int j = ws(pme);
      const Wide<Int> w = size_of(sv(j));
      const std::uint64_t bits = lnk(j).vbits & lp_bits;
      if (bits == 0) continue;
      each_slot(bits, [&](Int k) { drop_var(j, k, w); });
      lnk(j).vbits &= ~bits;
    }
    for (Int e : absorb_next) absorb_now(e, me);
    if (lp.size() <= kSubsetSlots) {
      // Every group wholly inside Lp is one of the subsets of lp.
      const std::size_t m = lp.size();
      for (std::uint32_t sub = 1; sub < (std::uint32_t{1} << m); ++sub) {
        std::uint64_t key = 0;
        for (std::size_t b = 0; b < m; ++b)
          if ((sub >> b) & 1u) key |= bit_of(lp[b]);
        const auto it = waiting.find(key);
        if (it == waiting.end()) continue;
        absorb_waiting(it->second, key, me);
        if (it->second.empty()) waiting.erase(it);
      }
    } else {
      // Every group wholly inside Lp stands under its lowest slot.
      for (Int k : lp) {
        std::vector<std::uint64_t>& keys = groups_at[static_cast<std::size_t>(k)];
        std::size_t keep = 0;
        for (std::uint64_t key : keys) {
          const auto it = waiting.find(key);
          if (it == waiting.end()) continue;
          absorb_waiting(it->second, key, me);
          if (it->second.empty()) {
            waiting.erase(it);
          } else {
            keys[keep++] = key;
          }
        }
        keys.resize(keep);
      }
    }
    for (Int e : to_wait)
      if (e_any(e) && sw(e) == 0) wait_for(e);
    to_wait.clear();
    ++odd_step;
    for (Int k : lp) {
      std::vector<Int>& list = odd_at[static_cast<std::size_t>(k)];
      std::size_t keep = 0;
      for (Int e : list) {
        if (!e_any(e) || sw(e) >= 0 || !e_has(e, k)) continue;
        list[keep++] = e;
        Int& seen = odd_seen[static_cast<std::size_t>(e)];
        if (seen == odd_step) continue;
        seen = odd_step;
        if (mark(e) >= flag) continue;
        Wide<Int> dext = sw(e);
        e_each(e, [&](Int l) {
          if (!lp_has(l)) dext += slot_list(l).size;
        });
        if (dext == 0) {
          absorb_now(e, me);
          --keep;
        }
      }
      list.resize(keep);
    }
  }

  // Scan 2 for a slot variable i: its sum, key and list from the summary.
  // Returns false when the list would outgrow its storage.
  bool long_scan2(Int i, Int k, Int me, Int& degme, Int& nvpiv) {
    Long& L = slot_list(k);
    const Int dsum = static_cast<Int>(L.step_sum + L.var_size);
    if (dsum == 0) {
      free_slot(k);
      mass_eliminate(i, me, degme, nvpiv);
      return true;
    }
    auto elem_in = [&](Int e) { return e_has(e, k); };
    auto var_in = [&](Int j) { return v_has(j, k); };
    if constexpr (R == Rule::amf) {
      if (deg(i) < dsum) {
        fill[static_cast<std::size_t>(i)] = 0.0;
      } else {
        deg(i) = dsum;
        double efill = static_cast<double>(L.step_fill);
        if (L.fill_walk) {
          // Too large to be exact: summed in list order as the plain scan.
          efill = 0.0;
          L.elems.for_each([&](Int e) {
            if (!elem_in(e)) return;
            Int dext = mark(e) - flag;
            if (mark(e) < flag) {
              dext = deg(e);
              e_each(e, [&](Int l) {
                if (lp_has(l)) dext -= slot_list(l).size;
              });
            }
            if (dext > 0) efill += (2.0 * deg(e) - dext - 1.0) * dext;
          });
        }
        fill[static_cast<std::size_t>(i)] = efill + 2.0 * L.size * static_cast<Int>(L.var_size);
      }
    } else {
      deg(i) = std::min(deg(i), dsum);
    }
    L.elems.rotate_first(elem_in);
    L.vars.rotate_first(var_in);
    L.elems.tidy(elem_in, static_cast<std::size_t>(L.n_elems));
    L.vars.tidy(var_in, static_cast<std::size_t>(L.n_vars));
    L.pending = true;
    const Int elenew = static_cast<Int>(L.n_elems) + 1;
    const Int newlen = elenew + L.n_vars;
    if (newlen > len(i)) return false;
    len(i) = newlen;
    ec(i) = elenew;
    hash_insert(i, L.elem_key + L.var_key);
    return true;
  }

  // After the step: the new element joins the lists of the slot variables
  // in the compacted Lp (pme1 .. pend - 1), and variables of Lp with long
  // lists take new slots.
  void long_finish(Int me, Int pme1, Int pend) {
    sw(me) = deg(me);
    std::vector<Int>& s = finish_slots;
    s.clear();
    std::size_t candidates = 0;
    for (Int q = pme1; q < pend; ++q) {
      const Int i = ws(q);
      const Int k = slot(i);
      if (k >= 0 && 2 * static_cast<Wide<Int>>(len(i)) < long_from) {
        // Its list has shrunk (elements absorbed): back to plain form.
        demote(k);
      } else if (k >= 0) {
        s.push_back(k);
      } else if (len(i) >= long_from) {
        ++candidates;
      }
    }
    for (std::size_t a = 0; a < s.size(); ++a) {
      Long& L = slot_list(s[a]);
      L.elems.push_front(me);
      L.pending = false;
      L.n_elems += 1;
      L.deg_sum += deg(me);
      L.sq_sum += sq_term(deg(me));
      L.elem_key += static_cast<HashKey<Int>>(me);
      sw(me) -= L.size;
      for (std::size_t b = a + 1; b < s.size(); ++b) pair_add(s[a], s[b], 1);
      e_push(me, s[a]);
    }
    wait_for(me);
    if (candidates == 0 || s.size() + candidates > static_cast<std::size_t>(kMaxLive)) return;
    for (Int q = pme1; q < pend; ++q) {
      const Int i = ws(q);
      if (slot(i) < 0 && len(i) >= long_from) promote(i);
    }
  }

  // ----- initialisation -----
  bool initialise() {
    flag = 2;
    mindeg = 1;
    nel = 0;
    dmax = 0;
    mem = maxmem = static_cast<Wide<Int>>(ws_free) - 1;
    head.fill(0);
    if (long_on()) {
      const std::size_t m = static_cast<std::size_t>(n) + 1;
      slot_of.assign(m, -1);
      short_weight.assign(m, 0);
      wait_key.assign(m, 0);
      odd_seen.assign(m, 0);
      odd_step = 0;
      to_wait.clear();
      longs.clear();
      waiting.clear();
      odd_at.clear();
      groups_at.clear();
      in_lp.clear();
      slot_bit.clear();
      bit_users.fill(0);
      shared.assign(64 * 64, 0);
      bit_owner.fill(-1);
      live_slots = 0;
    }
    if constexpr (R == Rule::amf) {
      set_hash_modulus(std::max<Int>(1, bucket_count - 1));
      fill.assign(static_cast<std::size_t>(n) + 1, 0.0);
      min_bucket = 0;
    } else {
      set_hash_modulus(std::max<Int>(1, n - 1));
    }
    if constexpr (R != Rule::amd) weighted = sv(1) >= 0;
    for (Int i = 1; i <= n; ++i) {
      if constexpr (R == Rule::amf) {
        if (len(i) < 0) return false;  // rows kept out of the elimination: not supported
      }
      prev(i) = 0;
      if (!weighted) sv(i) = 1;
      mark(i) = 1;
      ec(i) = 0;
      deg(i) = len(i);
      if constexpr (R == Rule::qamd) dense_size(i) = 0;
    }
    if constexpr (R == Rule::qamd) {
      if (weighted) {
        for (Int i = 1; i <= n; ++i) {
          Int d = 0;
          for (Int p = ns(i); p < ns(i) + len(i); ++p) d += sv(ws(p));
          deg(i) = d;
        }
      }
      qamd_threshold();
    }
    for (Int i = 1; i <= n; ++i) {
      const Int d = deg(i);
      if (d <= 0) {
        nel += (R == Rule::amd) ? 1 : sv(i);
        ec(i) = -nel;
        ns(i) = 0;
        mark(i) = 0;
        continue;
      }
      if constexpr (R == Rule::amf) {
        fill_score(i) = d;
        push_head(i, amf_bucket(d));
      } else if constexpr (R == Rule::qamd) {
        if (threshold < 0 || d + sv(i) < threshold) {
          push_head(i, d);
        } else {
          dense_total += 1;
          if (d + sv(i) == n_total - nel) {
            deg(i) = n_total + 1;
            full_total += 1;
            dense_append(i);
          } else {
            deg(i) = n_total + d + 1;
            dense_push(i);
          }
        }
      } else {
        push_head(i, d);
      }
    }
    if constexpr (R == Rule::qamd) {
      if (dense_total == 0) threshold = n_total;
    }
    return true;
  }

  void qamd_threshold() {
    Int longest = 0;
    for (Int i = 1; i <= n; ++i) longest = std::max(longest, len(i));
    threshold = dense_row_threshold<Int>(n_total, qd_control, n, longest, ws_free - 1);
  }

  // ----- one pivot step -----
  void mass_eliminate(Int i, Int me, Int& degme, Int& nvpiv) {
    var_leaves(i);
    ns(i) = -me;
    const Int nvi = -sv(i);
    degme -= nvi;
    nvpiv += nvi;
    nel += nvi;
    sv(i) = 0;
    ec(i) = 0;
  }

  // i enters the hash bucket of its key; the newest member comes first.
  // Scan 2 reads no bucket, so the links are made after it in the same
  // order (hash_link), the buckets' heads asked for meanwhile.
  void hash_insert(Int i, HashKey<Int> key) {
    // Keys below 2^32 take the remainder by multiplication (exact for
    // every 32-bit key and modulus), the others the division.
    const HashKey<Int> m = static_cast<HashKey<Int>>(hmod);
    const Int h = static_cast<Int>(key <= 0xffffffffu && m <= 0xffffffffu
                                       ? narrow_remainder(static_cast<std::uint32_t>(key))
                                       : static_cast<std::uint64_t>(key % m)) +
                  1;
    __builtin_prefetch(&head(h));
    hashed.emplace_back(i, h);
  }
  // a mod hmod for 32-bit a and hmod: the low 64 bits of a times
  // ceil(2^64 / hmod) hold the fraction a / hmod - floor(a / hmod), and
  // times hmod its top 64 bits are the remainder.
  std::uint64_t hmod_inverse = 0;
  void set_hash_modulus(Int h) {
    hmod = h;
    if (static_cast<std::uint64_t>(h) <= 0xffffffffu)
      hmod_inverse = ~std::uint64_t{0} / static_cast<std::uint64_t>(h) + 1;
  }
  std::uint64_t narrow_remainder(std::uint32_t a) const {
    const std::uint64_t frac = hmod_inverse * a;
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(frac) * hmod) >> 64);
  }
  void hash_link(Int i, Int h) {
    const Int j = head(h);
    if (j <= 0) {
      next(i) = -j;
      head(h) = -i;
    } else {
      next(i) = prev(j);
      prev(j) = i;
    }
    prev(i) = h;
  }
  std::vector<std::pair<Int, Int>> hashed;

  bool pivot_step(Int me) {
    unlink(me);
    cur_me = me;
    if (long_on()) {
      if (slot(me) >= 0) demote(slot(me));
      var_leaves(me);
    }
    const Int elenme = ec(me);
    ec(me) = -(nel + 1);
    Int nvpiv = sv(me);
    nel += nvpiv;
    sv(me) = -nvpiv;
    Int degme = 0;
    if constexpr (R == Rule::qamd) dense_size(me) = 0;

    // New element Lp.
    Int pme1 = 0, pme2 = 0;
    Wide<Int> newmem = 0;
    if (elenme == 0) {
      pme1 = ns(me);
      pme2 = pme1 - 1;
      for (Int p = pme1; p <= pme1 + len(me) - 1; ++p) {
        const Int i = ws(p);
        const Int nvi = sv(i);
        if (nvi > 0) {
          degme += nvi;
          sv(i) = -nvi;
          ws(++pme2) = i;
          if constexpr (R == Rule::qamd) {
            if (dense(i)) dense_size(me) += nvi;
          }
          take_out(i);
          ask_slots(i);
        }
      }
    } else {
      Int p = ns(me);
      pme1 = ws_free;
      const Int slenme = len(me) - elenme;
      // The pivot's elements and their lists lie scattered: their records
      // and then their list starts are asked for first, and the sizes of
      // the first variables of each list one element ahead.
      for (Int q = p; q < p + elenme; ++q) prefetch(ws(q));
      for (Int q = p; q < p + elenme; ++q) {
        const Int pq = ns(ws(q));
        if (pq > 0) __builtin_prefetch(&ws(pq));
      }
      const auto ask_list_sizes = [&](Int pj, Int ln) {
        if (pj <= 0) return;
        for (Int q = pj; q < pj + std::min(ln, 2 * kAhead); ++q) prefetch(ws(q));
      };
      if (elenme > 0) ask_list_sizes(ns(ws(p)), len(ws(p)));
      for (Int knt1 = 1; knt1 <= elenme + 1; ++knt1) {
        Int e, pj, ln;
        if (knt1 > elenme) {
          e = me;
          pj = p;
          ln = slenme;
        } else {
          e = ws(p++);
          pj = ns(e);
          ln = len(e);
          if (knt1 < elenme) {
            ask_list_sizes(ns(ws(p)), len(ws(p)));
          } else {
            ask_list_sizes(p, slenme);
          }
        }
        for (Int knt2 = 1; knt2 <= ln; ++knt2) {
          const Int i = ws(pj++);
          const Int nvi = sv(i);
          if (nvi <= 0) continue;
          if (ws_free > ws_len) {
            ns(me) = p;
            len(me) -= knt1;
            if (len(me) == 0) ns(me) = 0;
            ns(e) = pj;
            len(e) = ln - knt2;
            if (len(e) == 0) ns(e) = 0;
            pme1 = compress(pme1);
            pj = ns(e);
            p = ns(me);
            if (ws_free > ws_len) grow();
          }
          degme += nvi;
          sv(i) = -nvi;
          ws(ws_free++) = i;
          if constexpr (R == Rule::qamd) {
            if (dense(i)) dense_size(me) += nvi;
          }
          take_out(i);
          ask_slots(i);
        }
        if (e != me) absorb_now(e, me);
      }
      pme2 = ws_free - 1;
      newmem = static_cast<Wide<Int>>(ws_free) - pme1;
      mem += newmem;
      maxmem = std::max(maxmem, mem);
    }
    deg(me) = degme;
    ns(me) = pme1;
    len(me) = pme2 - pme1 + 1;

    // The workspace keeps its storage from here to the end of the step: the
    // scans index it directly.
    Int* const wdata = ws.data();
    const std::int64_t wlo = ws.lo;
    const auto W = [wdata, wlo](Int p) -> Int& { return wdata[p - wlo]; };

    // Scan 1: the part of each neighbouring element outside Lp. Slot
    // variables are left to long_phase; it needs the elements the others
    // reach first.
    lp.clear();
    if (live_slots != 0) {
      for (Int pme = pme1; pme <= pme2; ++pme) {
        const Int k = slot(W(pme));
        if (k >= 0) lp.push_back(k);
      }
      lp_bits = 0;
      for (Int k : lp) {
        in_lp[static_cast<std::size_t>(k)] = 1;
        lp_bits |= bit_of(k);
      }
      touched.clear();
    }
    const bool slots_in_lp = !lp.empty();
    // The lists of Lp and the nodes they name lie scattered: the list
    // starts are asked for first, then, one variable ahead, the records of
    // its first elements, and behind each variable the sizes of its
    // variables (for scan 2).
    for (Int pme = pme1; pme <= pme2; ++pme) {
      const Int pi = ns(W(pme));
      if (pi > 0) __builtin_prefetch(&W(pi));
    }
    const auto ask_elements = [&](Int i) {
      const Int p1 = ns(i);
      if (p1 <= 0) return;
      const Int pe = p1 + std::min(ec(i), kAhead);
      for (Int p = p1; p < pe; ++p) prefetch(W(p));
    };
    const auto ask_sizes = [&](Int i) {
      if (ns(i) <= 0) return;
      const Int p1 = ns(i) + std::max<Int>(ec(i), 0);
      const Int pe = ns(i) + std::min(len(i), ec(i) + kAhead);
      for (Int p = p1; p < pe; ++p) prefetch(W(p));
    };
    const Int fl = flag;
    if (pme1 <= pme2) ask_elements(W(pme1));
    for (Int pme = pme1; pme <= pme2; ++pme) {
      const Int i = W(pme);
      if (pme < pme2) ask_elements(W(pme + 1));
      if (dense(i) || (slots_in_lp && slot(i) >= 0)) continue;
      const Int eln = ec(i);
      if (eln > 0) {
        const Int nvi = -sv(i);
        const Int pend = ns(i) + eln - 1;
        for (Int p = ns(i); p <= pend; ++p) {
          if (p + kAhead <= pend) prefetch(W(p + kAhead));
          const Int e = W(p);
          Int we = mark(e);
          if (we >= fl) {
            we -= nvi;
          } else if (we != 0) {
            if constexpr (R == Rule::qamd) {
              we = deg(e) - dense_size(e) + fl - nvi;
            } else {
              we = deg(e) + fl - nvi;
            }
            if constexpr (R == Rule::amf) fill[static_cast<std::size_t>(e)] = 0.0;
            if (slots_in_lp && (rec(e).ebits & lp_bits) != 0) touched.push_back(e);
          }
          mark(e) = we;
        }
      }
      ask_sizes(i);
    }
    if (slots_in_lp) long_phase(me, pme1, pme2);

    // Scan 2: degree update, aggressive absorption, mass elimination, hashing.
    for (Int pme = pme1; pme <= pme2; ++pme) {
      const Int i = W(pme);
      if (dense(i)) continue;
      if (slots_in_lp && slot(i) >= 0) {
        if (!long_scan2(i, slot(i), me, degme, nvpiv)) return false;
        continue;
      }
      const Int p1 = ns(i);
      const Int p2 = p1 + ec(i) - 1;
      Int pn = p1;
      HashKey<Int> key = 0;
      Int dsum = 0, vsum = 0;
      double efill = 0.0;
      for (Int p = p1; p <= p2; ++p) {
        const Int e = W(p);
        const Int dext = mark(e) - fl;
        if (dext > 0) {
          dsum += dext;
          W(pn++) = e;
          key += static_cast<HashKey<Int>>(e);
          if constexpr (R == Rule::amf) {
            double& fe = fill[static_cast<std::size_t>(e)];
            if (fe == 0.0) fe = (2.0 * deg(e) - dext - 1.0) * dext;
            efill += fe;
          }
        } else if (dext == 0) {
          bool absorb = true;
          if constexpr (R == Rule::qamd) absorb = dense_size(me) == dense_total;
          if (absorb) {
            absorb_now(e, me);
          } else {
            W(pn++) = e;
            key += static_cast<HashKey<Int>>(e);
          }
        }
      }
      const Int elenew = pn - p1 + 1;
      const Int p3 = pn;
      const Int p4 = p1 + len(i);
      for (Int p = p2 + 1; p <= p4 - 1; ++p) {
        if (p + kAhead <= p4 - 1) prefetch(W(p + kAhead));
        const Int j = W(p);
        const Int nvj = sv(j);
        if (nvj <= 0) continue;
        W(pn++) = j;
        key += static_cast<HashKey<Int>>(j);
        if (dense(j)) continue;
        dsum += nvj;
        vsum += nvj;
      }
      bool mass = dsum == 0;
      if constexpr (R == Rule::qamd) mass = mass && dense_size(me) == dense_total;
      if (mass) {
        mass_eliminate(i, me, degme, nvpiv);
        continue;
      }
      if constexpr (R == Rule::qamd) dsum += dense_total - dense_size(me);
      if constexpr (R == Rule::amf) {
        const Int w = -sv(i);
        if (deg(i) < dsum) {
          fill[static_cast<std::size_t>(i)] = 0.0;
        } else {
          deg(i) = dsum;
          fill[static_cast<std::size_t>(i)] = efill + 2.0 * w * vsum;
        }
      } else {
        deg(i) = std::min(deg(i), dsum);
      }
      // Room for p in front: some entry of the old list always drops out
      // (p itself or an element absorbed into it).
      if (pn - p1 + 1 > len(i)) return false;
      W(pn) = W(p3);
      W(p3) = W(p1);
      W(p1) = me;
      len(i) = pn - p1 + 1;
      ec(i) = elenew;
      hash_insert(i, key);
    }
    for (Int k : lp) in_lp[static_cast<std::size_t>(k)] = 0;
    for (const auto& [i, h] : hashed) hash_link(i, h);
    hashed.clear();
    deg(me) = degme;

    // Marker advance.
    dmax = std::max(dmax, degme);
    advance(dmax);

    // Supervariables: members of one hash bucket with equal lists merge.
    for (Int pme = pme1; pme <= pme2; ++pme) {
      const Int i = ws(pme);
      if (sv(i) >= 0 || dense(i)) continue;
      const Int h = prev(i);
      const Int j0 = head(h);
      if (j0 == 0) continue;
      Int a;
      if (j0 < 0) {
        a = -j0;
        head(h) = 0;
      } else {
        a = prev(j0);
        prev(j0) = 0;
      }
      while (a != 0 && next(a) != 0) {
        const Int ln = len(a), eln = ec(a);
        if (slot(a) >= 0) {
          // A list in summary form is written back only when some member
          // could match it; the marks it would set decide nothing else.
          bool could = false;
          for (Int b = next(a); b != 0 && !could; b = next(b)) could = len(b) == ln && ec(b) == eln;
          if (!could) {
            advance(1);
            a = next(a);
            continue;
          }
          demote(slot(a));
        }
        for (Int p = ns(a) + 1; p <= ns(a) + ln - 1; ++p) mark(ws(p)) = flag;
        Int jlast = a, b = next(a);
        while (b != 0) {
          bool same = len(b) == ln && ec(b) == eln;
          if (same && slot(b) >= 0) demote(slot(b));
          for (Int p = ns(b) + 1; same && p <= ns(b) + ln - 1; ++p) same = mark(ws(p)) == flag;
          if (same) {
            var_merges(a, b);
            ns(b) = -a;
            sv(a) += sv(b);
            sv(b) = 0;
            ec(b) = 0;
            if constexpr (R == Rule::amf) {
              fill[static_cast<std::size_t>(a)] =
                  std::max(fill[static_cast<std::size_t>(a)], fill[static_cast<std::size_t>(b)]);
            }
            b = next(b);
            next(jlast) = b;
          } else {
            jlast = b;
            b = next(b);
          }
        }
        advance(1);
        a = next(a);
      }
    }

    // Degrees (or scores) restored; Lp compacted to its principal variables.
    const Int nleft = n - nel;
    Int p = pme1;
    for (Int pme = pme1; pme <= pme2; ++pme) {
      const Int i = ws(pme);
      const Int nvi = -sv(i);
      if (nvi <= 0) continue;
      sv(i) = nvi;
      if (dense(i)) {
        ws(p++) = i;
        continue;
      }
      if constexpr (R == Rule::amf) {
        restore_score(i, nvi, degme, nleft);
      } else {
        const Int g = std::min(deg(i) + degme - nvi, nleft - nvi);
        if constexpr (R == Rule::qamd) {
          const bool full = ec(i) <= 2 && g + nvi == nleft;
          const bool ordinary = qd_variant == 1 || threshold < 0 || g + nvi < threshold ||
                                (threshold == n_total && !full);
          if (!ordinary) {
            if (full) {
              deg(i) = n_total + 1;
              dense_append(i);
              full_total += nvi;
            } else {
              deg(i) = n_total + g + 1;
              dense_push(i);
            }
            for (Int q = ns(i); q <= ns(i) + ec(i) - 1; ++q) dense_size(ws(q)) += nvi;
            dense_total += nvi;
            mindeg = std::min(mindeg, n_total);
            ws(p++) = i;
            continue;
          }
        }
        push_head(i, g);
        mindeg = std::min(mindeg, g);
        deg(i) = g;
      }
      ws(p++) = i;
    }

    // Element finished.
    sv(me) = nvpiv + degme;
    len(me) = p - pme1;
    if (len(me) == 0) {
      ns(me) = 0;
      mark(me) = 0;
    }
    if (elenme != 0) {
      ws_free = p;
      mem = mem - newmem + len(me);
    }
    if (long_on()) long_finish(me, pme1, p);
    return true;
  }

  void restore_score(Int i, Int w, Int big_d, Int nleft) {
    const double d = deg(i), dd = big_d, l = nleft, wd = w;
    const double fi = fill[static_cast<std::size_t>(i)];
    Int newdeg;
    double num;
    if (static_cast<Wide<Int>>(big_d) + deg(i) > nleft) {
      newdeg = nleft - w;
      num = std::min(d * (d + 2.0 * dd - 1.0) - fi,
                     (l - wd) * (l - wd - 1.0) - (dd - wd) * (dd - wd - 1.0));
    } else {
      newdeg = deg(i) + big_d - w;
      num = d * (d + 2.0 * dd - 1.0) - fi;
    }
    const Int score = amf_round_score<Int>(num / (wd + 1.0), n);
    deg(i) = newdeg;
    fill_score(i) = score;
    const Int b = amf_bucket(score);
    push_head(i, b);
    min_bucket = std::min(min_bucket, b);
  }

  // ----- approximate minimum fill: pivot choice -----
  Int amf_pivot() {
    Int b = min_bucket;
    while (b <= bucket_count && head(b) <= 0) ++b;
    if (b > bucket_count) return 0;
    min_bucket = b;
    Int best = head(b);
    if (b > n) {
      for (Int x = next(best); x != 0; x = next(x))
        if (fill_score(x) < fill_score(best)) best = x;
    }
    return best;
  }

  // ----- quasi-dense variant: restart and final dense step -----
  void restart() {
    advance(0);
    Int marker = flag;
    Int low = dense_total, high = 0;
    Int r = head(n_total);
    while (r != 0 && deg(r) > n_total + 1) {
      const Int nx = next(r);
      head(n_total) = nx;
      if (nx != 0) {
        prev(nx) = 0;
      } else {
        dense_tail = 0;
      }
      ++marker;
      mark(r) = marker;
      rebuild_dense_row(r, marker);
      const Int newdeg = dense_size(r);
      low = std::min(low, newdeg + sv(r));
      high = std::max(high, newdeg + sv(r));
      Int d = newdeg == 0 ? 1 : newdeg;
      if (qd_variant == 1) d = std::max<Int>(deg(r) - n_total - 1, 1);
      deg(r) = d;
      push_head(r, d);
      mindeg = std::min(mindeg, d);
      r = nx;
    }
    flag = marker + 1;
    if (qd_variant == 1) {
      threshold = n_total;
    } else {
      Int t = std::max<Int>(low + (high - low) / 2, 2 * threshold);
      t = std::min(t, dense_total);
      threshold = t < dense_total ? t : n_total;
    }
    dense_total = full_total;
  }

  // The list of a quasi-dense row rebuilt from the live nodes it reaches;
  // its exact degree is left in dense_size(r).
  void rebuild_dense_row(Int r, Int marker) {
    const Int p1 = ns(r);
    const Int ln = len(r);
    Int wp = p1, ne = 0;
    dense_size(r) = 0;
    for (Int rp = p1; rp <= p1 + ln - 1; ++rp) {
      Int j = ws(rp);
      while (ns(j) < 0 && mark(j) != marker) {
        if (ec(j) >= 0) mark(j) = marker;  // absorbed elements keep their zero mark
        j = -ns(j);
      }
      if (mark(j) == marker) continue;
      if (ec(j) < 0) {
        if (ns(j) == 0) continue;  // an element with an empty list adds nothing
        mark(j) = marker;
        ws(wp) = ws(p1 + ne);
        ws(p1 + ne) = j;
        ++ne;
        ++wp;
        dense_size(j) -= sv(r);
        for (Int q = ns(j); q <= ns(j) + len(j) - 1; ++q) {
          const Int v = ws(q);
          if (ec(v) >= 0 && mark(v) != marker) {
            mark(v) = marker;
            dense_size(r) += sv(v);
          }
        }
      } else {
        mark(j) = marker;
        ws(wp++) = j;
        dense_size(r) += sv(j);
      }
    }
    len(r) = wp - p1;
    ec(r) = ne;
    if (len(r) == 0) ns(r) = 0;
  }

  bool final_dense_step(Int p) {
    if (dense_total != full_total)
      fio::write_list(fio::kStdout, " Internal ERROR quasi dense rows remains");
    const Int nel0 = nel;
    for (Int i = 1; i <= n; ++i) {
      if (ns(i) > 0 && ec(i) < 0) {
        ns(i) = -p;
      } else if (deg(i) == n_total + 1 && sv(i) > 0) {
        nel += sv(i);
        ec(i) = 0;
        sv(i) = 0;
        ns(i) = -p;
      }
    }
    ec(p) = -(nel0 + 1);
    ns(p) = 0;
    sv(p) = dense_total;
    if (nel != n_total) {
      fio::write_list(fio::kStdout, "Internal ERROR 2 detected in QAMD");
      fio::write_list(fio::kStdout, " NEL not equal to N: N, NEL =", n, nel);
      return false;
    }
    return true;
  }

  // ----- final numbering -----
  void final_numbering() {
    for (Int i = 1; i <= n; ++i) {
      if (ec(i) != 0) continue;
      Int j = -ns(i);
      while (ec(j) >= 0) j = -ns(j);
      const Int e = j;
      Int k = -ec(e);
      j = i;
      while (ec(j) >= 0) {
        const Int jnext = -ns(j);
        ns(j) = -e;
        if (ec(j) == 0) ec(j) = k++;
        j = jnext;
      }
      ec(e) = -k;
    }
    for (Int i = 1; i <= n; ++i) ec(i) = ec(i) < 0 ? -ec(i) : ec(i);
    if (weighted) {
      // Positions counted in weights: packed to 1..n in their order.
      std::vector<std::pair<Int, Int>> order;
      order.reserve(static_cast<std::size_t>(n));
      for (Int i = 1; i <= n; ++i) order.emplace_back(ec(i), i);
      std::sort(order.begin(), order.end());
      for (Int k = 1; k <= n; ++k) ec(order[static_cast<std::size_t>(k - 1)].second) = k;
    }
    for (Int i = 1; i <= n; ++i) prev(ec(i)) = i;
    ws_free = static_cast<Int>(maxmem);
  }
};

}  // namespace detail
}  // namespace zav::order
