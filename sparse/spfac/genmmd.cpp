#include "sparse/spfac/genmmd.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace zav::spfac {

namespace {

// The ordering's working state. The degree lists are doubly linked through
// IPERM (forward) and PERM (backward) until the final numbering: a list
// head's backward link is the negated list number, a backward link 0 flags
// a vertex for the degree update, -TAG_LIMIT marks one outside the lists,
// and a vertex whose degree waits (see Mmd) has itself as backward link.
// An eliminated vertex (an element) has a negative forward link. Each
// vertex owns the slot ADJNCY(XADJ(v) .. XADJ(v+1) - 1); a list ends at a 0
// or at the slot's end, and a negative entry -e continues it in e's slot.
// Long lists. A vertex with a long list of distinct entries (a row coupled
// to much of the graph, such as a covariable or a herd) is in the reachable
// set of many eliminated vertices, and compacting its list by a full scan
// each time makes the ordering quadratic. Such a list is kept in order with
// a hash index of its entries, so that the entries tagged by an elimination
// can be removed one by one; the sequence it holds is the one the slot
// would hold, and it is written back to the slot when the vertex is
// eliminated. Its vertex entries are of size 1 (the lists are built before
// any merge, and a vertex that takes in another has no vertex neighbours,
// so it never enters such a list); the list keeps the number of its
// vertices and its elements apart (elements absorbed elsewhere are dropped
// from that view at the next tidy-up).
class LongList {
 public:
  // False when the entries are not distinct (the list then stays in its
  // slot). The entries are vertices of size 1.
  bool build(const std::int32_t* first, std::int64_t len) {
    reindex(len);
    seq_.clear();
    elems_.clear();
    count_ = elem_count_ = 0;
    for (std::int64_t i = 0; i < len; ++i) {
      if (find(first[i]) != kNone) return false;
      append(first[i], false);
    }
    return true;
  }
  std::int64_t count() const { return count_; }
  // The total size of its vertices (each of size 1).
  std::int64_t avail() const { return count_ - elem_count_; }
  bool has(std::int32_t y) const { return find(y) != kNone; }
  void remove(std::int32_t y) { remove_at(find(y)); }
  // Removes y when it is there.
  void drop(std::int32_t y) {
    if (const std::size_t h = find(y); h != kNone) remove_at(h);
  }
  // Appends y, a vertex or an element.
  void append(std::int32_t y, bool element) {
    if (2 * (seq_.size() + 1) > index_.size()) rebuild(static_cast<std::int64_t>(seq_.size()) + 1);
    std::size_t h = slot(y);
    while (index_[h].key > 0) h = (h + 1) & mask_;
    index_[h] = {y, static_cast<std::int32_t>(seq_.size())};
    seq_.push_back(element ? -y : y);
    if (element) {
      elems_.push_back(y);
      ++elem_count_;
    }
    ++count_;
  }
  // Drops the removed places once they outnumber the entries.
  void tidy() {
    if (static_cast<std::int64_t>(seq_.size()) > 2 * count_ + 16) {
      rebuild(count_);
    } else if (static_cast<std::int64_t>(elems_.size()) > 2 * elem_count_ + 16) {
      elems_.clear();
      for (std::int32_t y : seq_)
        if (y < 0) elems_.push_back(-y);
    }
  }
  // The elements of the list, and some that have left it since the last
  // tidy-up (absorbed elements).
  const std::vector<std::int32_t>& elements() const { return elems_; }
  template <class F>
  void for_each(F&& f) const {
    for (std::int32_t y : seq_)
      if (y != 0) f(y > 0 ? y : -y);
  }
  // The first entry other than e.
  std::int32_t first_but(std::int32_t e) const {
    for (std::int32_t y : seq_)
      if (y != 0 && y != e && y != -e) return y > 0 ? y : -y;
    return 0;
  }

 private:
  void remove_at(std::size_t h) {
    std::int32_t& place = seq_[static_cast<std::size_t>(index_[h].at)];
    if (place < 0) --elem_count_;
    place = 0;
    index_[h].key = kRemoved;
    --count_;
  }
  // Drops the removed places; the index gets room for len entries.
  void rebuild(std::int64_t len) {
    std::vector<std::int32_t> live;
    live.reserve(static_cast<std::size_t>(count_));
    for (std::int32_t y : seq_)
      if (y != 0) live.push_back(y);
    reindex(std::max(len, count_));
    seq_.clear();
    elems_.clear();
    count_ = elem_count_ = 0;
    for (std::int32_t y : live) append(y > 0 ? y : -y, y < 0);
  }
  // An empty index with room for twice len + 32 places. An elimination that
  // appends to a list has removed at least one entry of it first, so the
  // count does not grow and the tidy-ups keep the places used below that;
  // append widens the index all the same when it fills.
  void reindex(std::int64_t len) {
    std::size_t cap = 16;
    while (cap < static_cast<std::size_t>(4 * len + 64)) cap *= 2;
    index_.assign(cap, Slot{});
    mask_ = cap - 1;
  }
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::int32_t kRemoved = -1;
  std::size_t slot(std::int32_t y) const {
    return (static_cast<std::uint32_t>(y) * 0x9E3779B1u) & mask_;
  }
  std::size_t find(std::int32_t y) const {
    for (std::size_t h = slot(y);; h = (h + 1) & mask_) {
      if (index_[h].key == y) return h;
      if (index_[h].key == 0) return kNone;
    }
  }
  // Entries in order: a vertex y, an element -y, 0 a removed place.
  std::vector<std::int32_t> seq_;
  std::vector<std::int32_t> elems_;  // the elements among them (and absorbed ones)
  std::int64_t elem_count_ = 0;
  struct Slot {
    std::int32_t key = 0;  // entry, 0: free, kRemoved: removed
    std::int32_t at = 0;   // its place in seq_
  };
  std::vector<Slot> index_;  // hash index of the entries
  std::size_t mask_ = 0;
  std::int64_t count_ = 0;
};

// Lists at least this long are kept so.
constexpr std::int64_t kLongListMin = 64;
// An element notes up to this many of its vertices with long lists.
constexpr std::int32_t kLongPerElement = 8;
// How far ahead in a slot the records are asked for.
constexpr std::int64_t kAhead = 8;
// The bound of a long-list vertex in the update looks at this many of its
// older elements.
constexpr std::int32_t kLongParts = 16;
// The notes take at most this many places in all (later elements look up).
constexpr std::size_t kPoolMax = std::numeric_limits<std::int32_t>::max() - kLongPerElement;

struct Mmd {
  Mmd(std::int32_t n_, Ints1 adj_, Ints1 head_, Ints1 llist_, std::int64_t maxint_)
      : n(n_),
        rec(static_cast<std::size_t>(n_) + 2),
        long_note(static_cast<std::size_t>(n_) + 1),
        adj(adj_),
        head(head_),
        llist(llist_),
        maxint(maxint_),
        long_in(static_cast<std::size_t>(n_) + 1),
        phead(static_cast<std::size_t>(n_) + 2, 0),
        pending_min(n_ + 1),
        unordered(static_cast<std::size_t>(n_) + 2, 0) {}

  std::int32_t n;
  // What the degree update needs of an element x. Overlaps with the
  // element being updated are taken with the sizes its vertices have
  // before the update merges any: shared is the total size of the vertices
  // with slot lists that x has in common with it, and outside the size of
  // the rest of x, valid in the update of generation shared_gen and
  // outside_gen. Its vertices with long lists are marked in long_in; each
  // element notes its own such vertices in long_pool (long_note: first and
  // count, count -1: too many, they are looked up in those lists).
  struct Element {
    std::int32_t weight;  // total size of its vertices
    std::int32_t born;    // stage of its elimination
    std::int32_t shared_gen, outside_gen;
    std::int32_t shared, outside;
    std::int32_t co_head;  // last record in co_node (valid with shared_gen)
    std::int32_t dead;     // absorbed into a later element
  };
  // What a vertex met in a list is asked first, in one 64-byte record:
  // MARKER and SV_SIZE, the forward and backward links (IPERM and PERM),
  // the index of its long list (-1: the slot holds the list), its bucket
  // while its degree waits (0: not waiting), 1 when it is adjacent to every
  // uneliminated vertex (it stays so until it is eliminated: its degree is
  // then the total size of the uneliminated vertices, without a scan), the
  // start of its slot (XADJ) and, once it is an element, its Element. The
  // results are copied to the caller's arrays on return.
  // Of a vertex not yet eliminated: its insertion time into its degree
  // list, the lower bound of its external degree (-1: none) and its links
  // in the bucket where its degree waits.
  struct Pending {
    std::int64_t stamp = 0;
    std::int32_t ext_bound = -1, pnext = 0, pprev = 0;
  };
  struct alignas(64) Record {
    std::int32_t marker = 0, qsize = 0, fwd = 0, bak = 0;
    std::int32_t long_idx = -1, wait_bound = 0, is_full = 0, start = 0;
    union {
      Pending vx{};  // until it is eliminated
      Element el;    // from then on
    };
  };
  std::vector<Record> rec;
  std::int32_t& marker(std::int64_t v) { return rec[static_cast<std::size_t>(v)].marker; }
  std::int32_t& qsize(std::int64_t v) { return rec[static_cast<std::size_t>(v)].qsize; }
  std::int32_t& fwd(std::int64_t v) { return rec[static_cast<std::size_t>(v)].fwd; }
  std::int32_t& bak(std::int64_t v) { return rec[static_cast<std::size_t>(v)].bak; }
  std::int32_t& long_idx(std::int64_t v) { return rec[static_cast<std::size_t>(v)].long_idx; }
  std::int32_t& wait_bound(std::int64_t v) { return rec[static_cast<std::size_t>(v)].wait_bound; }
  std::int32_t& is_full(std::int64_t v) { return rec[static_cast<std::size_t>(v)].is_full; }
  std::int32_t& xadj(std::int64_t v) { return rec[static_cast<std::size_t>(v)].start; }
  Element& elem(std::int32_t x) { return rec[static_cast<std::size_t>(x)].el; }
  // Makes v's record that of an element (all its fields 0).
  void become_element(std::int32_t v) { rec[static_cast<std::size_t>(v)].el = Element{}; }
  std::int64_t& stamp(std::int32_t v) { return rec[static_cast<std::size_t>(v)].vx.stamp; }
  std::int32_t& ext_bound(std::int32_t v) { return rec[static_cast<std::size_t>(v)].vx.ext_bound; }
  std::int32_t& pnext(std::int32_t v) { return rec[static_cast<std::size_t>(v)].vx.pnext; }
  std::int32_t& pprev(std::int32_t v) { return rec[static_cast<std::size_t>(v)].vx.pprev; }
  struct LongNote {
    std::int32_t first = 0, count = 0;
  };
  std::vector<LongNote> long_note;
  Ints1 adj, head, llist;
  std::int64_t maxint;  // TAG_LIMIT
  std::int64_t tag = 1;
  std::vector<LongList> longs;

  // Deferred degrees. Most degree updates of a vertex are overtaken by the
  // next one (the vertex is reached again) long before the minimum degree
  // comes near its degree. A vertex of the update whose degree is known to
  // be above the current minimum (by a lower bound) therefore waits in a
  // bucket of its bound with the time at which it would have entered its
  // degree list; its degree is computed only when the lists up to its bound
  // are looked at, and it enters its list in the place of that time (lists
  // are ordered by insertion time, latest first). While it waits, nothing
  // in its neighbourhood changes (any change reaches it and ends the wait),
  // so the degree is the one the update would have found.
  std::int64_t clock = 0;
  struct LongIn {
    std::int32_t gen = 0, size = 0;
  };
  std::vector<LongIn> long_in;
  std::int32_t update_gen = 0;
  std::vector<std::int32_t> long_members;
  std::vector<std::int32_t> long_pool;
  struct CoNode {
    std::int32_t vertex, next;
  };
  std::vector<CoNode> co_node;
  struct Scan {
    std::int64_t first, count, avail, removed;
  };
  std::vector<Scan> scans;
  std::vector<std::int32_t> scan_elems;
  std::int32_t stage = 0;
  std::vector<std::int32_t> phead;      // buckets of waiting vertices
  std::int32_t pending_min;             // no waiting vertex in lower buckets
  std::vector<std::uint8_t> unordered;  // degree list not in time order
  std::int64_t remaining = 0;           // total size of the uneliminated vertices
  std::vector<std::int32_t> elems;      // scratch of the degree update
  std::vector<std::int32_t> members;    // scratch: the vertices of an element

  LongList* long_list(std::int32_t v) {
    const std::int32_t k = long_idx(v);
    return k < 0 ? nullptr : &longs[static_cast<std::size_t>(k)];
  }
  void link_long_lists();
  void initial_bounds();
  void write_back(std::int32_t v);
  std::int64_t compact_long(LongList& list, std::int32_t m, std::int32_t elements,
                            std::int64_t tagged);

  std::int32_t clamp_degree(std::int64_t d) const {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 1, n));
  }

  void reset_markers() {
    for (std::int32_t i = 1; i <= n; ++i)
      if (marker(i) < maxint) marker(i) = 0;
  }

  void insert(std::int32_t v, std::int32_t deg) {
    stamp(v) = ++clock;
    link_head(v, deg);
  }
  void link_head(std::int32_t v, std::int32_t deg) {
    const std::int32_t f = head(deg);
    fwd(v) = f;
    bak(v) = -deg;
    if (f > 0) bak(f) = v;
    head(deg) = v;
  }

  void unlink(std::int32_t v) {
    if (wait_bound(v) > 0) {
      unwait(v);
      return;
    }
    const std::int32_t pv = bak(v);
    if (pv == 0 || pv == -maxint) return;
    const std::int32_t nx = fwd(v);
    if (nx > 0) bak(nx) = pv;
    if (pv > 0) fwd(pv) = nx;
    if (pv < 0) head(-pv) = nx;
  }

  void merge_into(std::int32_t v, std::int32_t w) {  // w joins supervariable v
    qsize(v) += qsize(w);
    qsize(w) = 0;
    marker(w) = static_cast<std::int32_t>(maxint);
    fwd(w) = -v;
    bak(w) = static_cast<std::int32_t>(-maxint);
  }

  void set_marker(std::int32_t v, std::int64_t t) {
    marker(v) = static_cast<std::int32_t>(
        std::min<std::int64_t>(t, std::numeric_limits<std::int32_t>::max()));
  }

  // Calls f for each entry of element x's list, following the links.
  template <class F>
  void for_each_member(std::int32_t x, F&& f) {
    for (std::int32_t l = x; l > 0;) {
      const std::int64_t stop = xadj(l + 1) - 1;
      std::int32_t next = 0;
      for (std::int64_t j = xadj(l); j <= stop; ++j) {
        const std::int32_t w = adj(j);
        if (w <= 0) {
          next = -w;
          break;
        }
        prefetch_entry(j, stop);
        f(w);
      }
      l = next;
    }
  }

  // Memory hints only (the scans are bound by the latency of records met
  // in no order): the record of the entry a few places on in a slot, and
  // for a list of vertices being worked through, the records, slots and
  // the records of the slot entries of the vertices a few places on.
  static void prefetch(const void* p) { __builtin_prefetch(p); }
  void prefetch_entry(std::int64_t j, std::int64_t stop) {
    if (j + kAhead > stop) return;
    if (const std::int32_t y = adj(j + kAhead); y > 0) prefetch(&marker(y));
  }
  void prefetch_vertices(const std::vector<std::int32_t>& vs, std::size_t i) {
    const std::size_t count = vs.size();
    if (i + 8 < count) prefetch(&marker(vs[i + 8]));
    if (i + 4 < count) prefetch(adj.data() + xadj(vs[i + 4]) - 1);
    if (i + 2 < count) {
      const std::int32_t w = vs[i + 2];
      const std::int64_t first = xadj(w), stop = std::min<std::int64_t>(xadj(w + 1), first + 8);
      for (std::int64_t j = first; j < stop; ++j) {
        const std::int32_t y = adj(j);
        if (y <= 0) break;
        prefetch(&marker(y));
      }
    }
  }

  // Calls f for each entry of v's own list (up to its end).
  template <class F>
  void for_each_entry(std::int32_t v, F&& f) {
    if (const LongList* list = long_list(v)) {
      list->for_each(f);
      return;
    }
    const std::int64_t stop = xadj(v + 1) - 1;
    for (std::int64_t i = xadj(v); i <= stop; ++i) {
      const std::int32_t x = adj(i);
      if (x == 0) break;
      f(x);
    }
  }

  // v waits in bucket b (outside the degree lists, but not flagged).
  void wait(std::int32_t v, std::int32_t b) {
    stamp(v) = ++clock;
    wait_bound(v) = b;
    fwd(v) = 0;
    bak(v) = v;
    const std::int32_t h = phead[static_cast<std::size_t>(b)];
    pnext(v) = h;
    pprev(v) = 0;
    if (h > 0) pprev(h) = v;
    phead[static_cast<std::size_t>(b)] = v;
    pending_min = std::min(pending_min, b);
  }
  void unwait(std::int32_t v) {
    const std::int32_t p = pprev(v), x = pnext(v);
    (p > 0 ? pnext(p) : phead[static_cast<std::size_t>(wait_bound(v))]) = x;
    if (x > 0) pprev(x) = p;
    wait_bound(v) = 0;
  }
  // Settled vertices enter their lists at the head, out of time order;
  // such a list is put in order (latest insertion first) before a vertex
  // is taken from it.
  void order_list(std::int32_t deg) {
    auto& dirty = unordered[static_cast<std::size_t>(deg)];
    if (!dirty) return;
    dirty = 0;
    elems.clear();
    for (std::int32_t p = head(deg); p > 0; p = fwd(p)) elems.push_back(p);
    std::sort(elems.begin(), elems.end(),
              [&](std::int32_t a, std::int32_t b) { return stamp(a) > stamp(b); });
    head(deg) = 0;
    for (std::size_t k = elems.size(); k-- > 0;) link_head(elems[k], deg);
  }
  void next_tag() {
    if (++tag >= maxint) {
      tag = 1;
      reset_markers();
    }
  }
  // The degree (size of the union of v's vertices and elements, v included)
  // from v's list alone.
  std::int64_t full_degree(std::int32_t v) {
    if (is_full(v)) return remaining;
    next_tag();
    std::int64_t deg = 0;
    auto add_members = [&](std::int32_t x) {
      for_each_member(x, [&](std::int32_t w) {
        if (marker(w) < tag) {
          set_marker(w, tag);
          deg += qsize(w);
        }
      });
    };
    if (const LongList* list = long_list(v)) {
      // Its vertices lie in none of its elements.
      deg = list->avail();
      for (std::int32_t x : list->elements())
        if (!elem(x).dead) add_members(x);
    } else {
      for_each_entry(v, [&](std::int32_t x) {
        if (marker(x) >= tag) return;
        set_marker(x, tag);
        if (fwd(x) >= 0)
          deg += qsize(x);
        else
          add_members(x);
      });
    }
    if (deg == remaining) is_full(v) = 1;
    return deg;
  }
  // Gives the waiting vertices of the buckets up to d their degrees.
  void settle(std::int32_t d) {
    for (; pending_min <= d; ++pending_min) {
      for (std::int32_t v; (v = phead[static_cast<std::size_t>(pending_min)]) > 0;) {
        unwait(v);
        const std::int64_t ext = full_degree(v) - qsize(v);
        ext_bound(v) = static_cast<std::int32_t>(ext);
        const std::int32_t d = clamp_degree(ext + 1);
        if (head(d) > 0) unordered[static_cast<std::size_t>(d)] = 1;
        link_head(v, d);
      }
    }
  }

  // The size of element x outside element e (whose vertices carry
  // shared[] and long_members).
  std::int64_t outside_of(std::int32_t x) {
    const auto ux = static_cast<std::size_t>(x);
    Element& el = elem(x);
    if (el.outside_gen == update_gen) return el.outside;
    std::int32_t d = el.weight - (el.shared_gen == update_gen ? el.shared : 0);
    if (const LongNote note = long_note[ux]; note.count >= 0) {
      const std::int32_t* u = long_pool.data() + note.first;
      for (std::int32_t k = 0; k < note.count; ++k) {
        const LongIn& in = long_in[static_cast<std::size_t>(u[k])];
        if (in.gen == update_gen) d -= in.size;
      }
    } else {
      for (std::int32_t u : long_members)
        if (long_list(u)->has(x)) d -= long_in[static_cast<std::size_t>(u)].size;
    }
    el.outside_gen = update_gen;
    el.outside = d;
    return d;
  }
  // Calls f for each vertex that element x shares with the element being
  // updated (merged ones included).
  template <class F>
  void for_each_shared(std::int32_t x, F&& f) {
    const Element& el = elem(x);
    if (el.shared_gen == update_gen)
      for (std::int32_t k = el.co_head; k >= 0; k = co_node[static_cast<std::size_t>(k)].next)
        f(co_node[static_cast<std::size_t>(k)].vertex);
    if (const LongNote note = long_note[static_cast<std::size_t>(x)]; note.count >= 0) {
      const std::int32_t* u = long_pool.data() + note.first;
      for (std::int32_t k = 0; k < note.count; ++k)
        if (long_in[static_cast<std::size_t>(u[k])].gen == update_gen) f(u[k]);
    } else {
      for (std::int32_t u : long_members)
        if (long_list(u)->has(x)) f(u);
    }
  }
  // The reachable set of an eliminated vertex.
  struct Reach {
    std::int32_t elements = 0;  // the elements absorbed (linked by llist)
    std::int64_t tagged = 1;    // m, the elements absorbed and the reachable vertices
  };
  Reach reach_of(std::int32_t m);
  void prune_reachable(std::int32_t m, const Reach& reach);
  void eliminate(std::int32_t m);
  // The degree update of one element e of a stage.
  struct ElementPass {
    std::int32_t e;
    std::int64_t mtag;
    std::int32_t q2 = 0, qx = 0;  // heads of Q2 and QX (linked by llist)
    std::int64_t deg0 = 0;        // total size of e's vertices
    bool any_q2 = false;
  };
  void gather(ElementPass& p);
  void visit(ElementPass& p, std::int32_t u);
  void reinsert(std::int32_t v, std::int64_t deg, std::int32_t& mdeg);
  void update_q2(const ElementPass& p, std::int32_t& mdeg);
  void update_qx(const ElementPass& p, std::int32_t& mdeg);
  void update(std::int32_t ehead, std::int64_t mdeg0, std::int32_t& mdeg);
};

// Tags the reachable set of m and writes it as the list of the new element
// m, into m's slot and then into the slots of the elements it absorbs.
inline Mmd::Reach Mmd::reach_of(std::int32_t m) {
  Reach r;
  std::int64_t& tagged = r.tagged;
  std::int32_t& elements = r.elements;
  const std::int64_t istrt = xadj(m), istop = xadj(m + 1) - 1;
  std::int64_t rloc = istrt, rlmt = istop;
  for (std::int64_t i = istrt; i <= istop; ++i) {
    const std::int32_t nb = adj(i);
    if (nb == 0) break;
    prefetch_entry(i, istop);
    if (marker(nb) < tag) {
      set_marker(nb, tag);
      ++tagged;
      if (fwd(nb) < 0) {
        llist(nb) = elements;
        elements = nb;
      } else {
        adj(rloc) = nb;
        ++rloc;
      }
    }
  }
  for (std::int32_t e = elements; e > 0; e = llist(e)) {
    elem(e).dead = 1;
    adj(rlmt) = -e;
    std::int32_t link = e;
    for (bool more = true; more;) {
      more = false;
      const std::int64_t jstop = xadj(link + 1) - 1;
      for (std::int64_t j = xadj(link); j <= jstop; ++j) {
        const std::int32_t node = adj(j);
        if (node < 0) {
          link = -node;
          more = true;
          break;
        }
        if (node == 0) break;
        prefetch_entry(j, jstop);
        if (marker(node) < tag && fwd(node) >= 0) {
          set_marker(node, tag);
          ++tagged;
          while (rloc >= rlmt) {  // slot full: go on in the absorbed element's slot
            const std::int32_t next = -adj(rlmt);
            rloc = xadj(next);
            rlmt = xadj(next + 1) - 1;
          }
          adj(rloc) = node;
          ++rloc;
        }
      }
    }
  }
  if (rloc <= rlmt) adj(rloc) = 0;
  return r;
}

// Each reachable vertex leaves its degree list, keeps only its untagged
// neighbours and gets m as a neighbour, or is merged into m when nothing is
// left. The element's weight is the total size of the vertices kept.
inline void Mmd::prune_reachable(std::int32_t m, const Reach& reach) {
  const std::int32_t elements = reach.elements;
  const std::int64_t tagged = reach.tagged;
  Element& el = elem(m);
  el.weight = 0;
  LongNote& note = long_note[static_cast<std::size_t>(m)];
  note.count = long_pool.size() < kPoolMax ? 0 : -1;
  note.first = static_cast<std::int32_t>(long_pool.size());
  members.clear();
  for_each_member(m, [&](std::int32_t r) { members.push_back(r); });
  for (std::size_t k = 0; k < members.size(); ++k) {
    prefetch_vertices(members, k);
    const std::int32_t r = members[k];
    unlink(r);
    if (LongList* list = long_list(r)) {
      if (compact_long(*list, m, elements, tagged) == 0) {
        long_idx(r) = -1;
        merge_into(m, r);
      } else {
        el.weight += qsize(r);
        if (note.count >= 0) {
          if (note.count == kLongPerElement) {
            note.count = -1;
            long_pool.resize(static_cast<std::size_t>(note.first));
          } else {
            long_pool.push_back(r);
            ++note.count;
          }
        }
        fwd(r) = static_cast<std::int32_t>(list->count() + 1);
        bak(r) = 0;
        list->append(m, true);
        list->tidy();
      }
      continue;
    }
    const std::int64_t jstrt = xadj(r), jstop = xadj(r + 1) - 1;
    std::int64_t q = jstrt;
    for (std::int64_t j = jstrt; j <= jstop; ++j) {
      const std::int32_t nb = adj(j);
      if (nb == 0) break;
      if (marker(nb) < tag) {
        adj(q) = nb;
        ++q;
      }
    }
    const std::int64_t left = q - jstrt;
    if (left <= 0) {
      merge_into(m, r);
    } else {
      el.weight += qsize(r);
      fwd(r) = static_cast<std::int32_t>(left + 1);
      bak(r) = 0;
      adj(q) = m;
      ++q;
      if (q <= jstop) adj(q) = 0;
    }
  }
}

// Eliminates m: its reachable set becomes the list of the new element m.
void Mmd::eliminate(std::int32_t m) {
  write_back(m);
  set_marker(m, tag);
  prune_reachable(m, reach_of(m));
}

// Linked form of the longest lists (distinct entries only: a list with a
// repeated entry stays in its slot).
void Mmd::link_long_lists() {
  LongList list;
  for (std::int32_t v = 1; v <= n; ++v) {
    const std::int64_t len = std::int64_t{xadj(v + 1)} - xadj(v);
    if (len < kLongListMin || !list.build(&adj(xadj(v)), len)) continue;
    long_idx(v) = static_cast<std::int32_t>(longs.size());
    longs.push_back(std::move(list));
  }
}

// The external degree of every vertex before any elimination: its
// distinct neighbours.
void Mmd::initial_bounds() {
  std::vector<std::int32_t> seen(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t v = 1; v <= n; ++v) {
    std::int32_t count = 0;
    for (std::int64_t i = xadj(v); i < xadj(v + 1); ++i) {
      const auto y = static_cast<std::size_t>(adj(i));
      if (adj(i) != v && seen[y] != v) {
        seen[y] = v;
        ++count;
      }
    }
    ext_bound(v) = count;
  }
}

// Puts a linked list back into its vertex's slot (ended by 0 when room
// remains) before the vertex becomes an element.
void Mmd::write_back(std::int32_t v) {
  LongList* list = long_list(v);
  if (!list) return;
  std::int64_t p = xadj(v);
  list->for_each([&](std::int32_t y) { adj(p++) = y; });
  if (p < xadj(v + 1)) adj(p) = 0;
  long_idx(v) = -1;
}

// Drops the tagged entries of a linked list (those that a scan of the slot
// would drop: m, the elements absorbed into m and the reachable vertices of
// m), walking the list or the tagged set, whichever is shorter. Returns the
// entries left.
std::int64_t Mmd::compact_long(LongList& list, std::int32_t m, std::int32_t elements,
                               std::int64_t tagged) {
  if (list.count() <= tagged) {
    list.for_each([&](std::int32_t y) {
      if (marker(y) >= tag) list.remove(y);
    });
    return list.count();
  }
  auto drop = [&](std::int32_t y) { list.drop(y); };
  drop(m);
  for (std::int32_t e = elements; e > 0; e = llist(e)) drop(e);
  std::int32_t link = m;
  for (bool more = true; more;) {
    more = false;
    const std::int64_t stop = xadj(link + 1) - 1;
    for (std::int64_t i = xadj(link); i <= stop; ++i) {
      const std::int32_t y = adj(i);
      if (y < 0) {
        link = -y;
        more = true;
        break;
      }
      if (y == 0) break;
      drop(y);
    }
  }
  return list.count();
}

// Vertices of the element: Q2 (one neighbour besides e) and QX. One pass
// over their lists also gives what e shares with each element x met there
// (the vertices of slot lists by x's records in co_node; the vertices of
// long lists are noted in long_members) and, for each vertex of QX with a
// slot list, its record in scans: the total size of its vertices and of the
// elements of this stage, and its elements other than e (in scan_elems).
inline void Mmd::gather(ElementPass& p) {
  ++update_gen;
  long_members.clear();
  co_node.clear();
  scans.clear();
  scan_elems.clear();
  members.clear();
  for_each_member(p.e, [&](std::int32_t u) { members.push_back(u); });
  // The vertices shared with other elements are wanted only for Q2.
  for (std::int32_t u : members)
    if (qsize(u) > 0 && bak(u) == 0 && fwd(u) == 2) {
      p.any_q2 = true;
      break;
    }
  for (std::size_t k = 0; k < members.size(); ++k) {
    prefetch_vertices(members, k);
    visit(p, members[k]);
  }
}

// One vertex u of the element for gather.
inline void Mmd::visit(ElementPass& p, std::int32_t u) {
  const std::int32_t size = qsize(u);
  if (size == 0) return;
  p.deg0 += size;
  set_marker(u, p.mtag);
  const bool flagged = bak(u) == 0;
  const bool two = fwd(u) == 2;
  if (flagged && two) {
    llist(u) = p.q2;
    p.q2 = u;
  } else if (flagged) {
    llist(u) = p.qx;
    p.qx = u;
    scans.push_back({static_cast<std::int64_t>(scan_elems.size()), 0, 0, 0});
  }
  if (long_list(u)) {
    long_members.push_back(u);
    long_in[static_cast<std::size_t>(u)] = {update_gen, size};
    return;
  }
  const bool scan = flagged && !two && !is_full(u);
  if (scan) ++tag;
  std::int64_t avail = 0, removed = 0;
  for_each_entry(u, [&](std::int32_t x) {
    if (fwd(x) >= 0) {
      if (scan && marker(x) < tag) {
        set_marker(x, tag);
        avail += qsize(x);
      }
      return;
    }
    Element& el = elem(x);
    if (scan && el.born == stage) removed += qsize(x);
    if (x == p.e) return;
    if (el.shared_gen != update_gen) {
      el.shared_gen = update_gen;
      el.shared = 0;
      el.co_head = -1;
    }
    el.shared += size;
    if (p.any_q2) {
      co_node.push_back({u, el.co_head});
      el.co_head = static_cast<std::int32_t>(co_node.size()) - 1;
    }
    if (scan) scan_elems.push_back(x);
  });
  if (scan) {
    Scan& s = scans.back();
    s.count = static_cast<std::int64_t>(scan_elems.size()) - s.first;
    s.avail = avail;
    s.removed = removed;
  }
}

// Puts v back in the degree lists with the external degree deg less its
// own size.
inline void Mmd::reinsert(std::int32_t v, std::int64_t deg, std::int32_t& mdeg) {
  ext_bound(v) = static_cast<std::int32_t>(deg - qsize(v));
  const std::int32_t d = clamp_degree(deg - qsize(v) + 1);
  insert(v, d);
  mdeg = std::min(mdeg, d);
}

// The vertices of Q2: the degree is that of e and of the one other
// neighbour x.
inline void Mmd::update_q2(const ElementPass& p, std::int32_t& mdeg) {
  for (std::int32_t v = p.q2; v > 0; v = llist(v)) {
    if (bak(v) != 0) continue;
    ++tag;
    std::int64_t deg = p.deg0;
    std::int32_t x;
    if (const LongList* list = long_list(v)) {
      x = list->first_but(p.e);
    } else {
      const std::int64_t vs = xadj(v);
      x = adj(vs);
      if (x == p.e) x = adj(vs + 1);
    }
    if (fwd(x) >= 0) {
      deg += qsize(x);
    } else {
      // x's vertices outside e add to the degree; those in e as well are
      // indistinguishable from v (merged) or outmatched by it.
      deg += outside_of(x);
      for_each_shared(x, [&](std::int32_t w) {
        if (w == v || qsize(w) == 0 || bak(w) != 0) return;
        if (fwd(w) == 2) {
          merge_into(v, w);
        } else {
          bak(w) = static_cast<std::int32_t>(-maxint);
          ext_bound(w) = -1;
        }
      });
    }
    reinsert(v, deg, mdeg);
  }
}

// The vertices of QX.
inline void Mmd::update_qx(const ElementPass& p, std::int32_t& mdeg) {
  std::size_t k = scans.size();
  for (std::int32_t v = p.qx; v > 0; v = llist(v)) {
    const Scan& s = scans[--k];
    if (bak(v) != 0) continue;
    if (is_full(v)) {
      reinsert(v, remaining, mdeg);
      continue;
    }
    // v's vertices lie in none of its elements (the list was compacted
    // when each element was formed), and each other element x of v adds
    // its part outside e: the degree is exact when at most one of them
    // adds anything. Otherwise it waits (see settle) with a lower bound:
    // the largest of those parts, or the last bound less the weight that
    // the elements of this stage took out of v's neighbourhood (those
    // eliminated vertices and the ones merged into them).
    std::int64_t avail = 0, removed = 0, largest = 0, sum = 0;
    auto add_part = [&](std::int32_t x) {
      const std::int64_t part = outside_of(x);
      largest = std::max(largest, part);
      sum += part;
    };
    bool every = true;  // every element of v seen
    if (const LongList* list = long_list(v)) {
      // Its elements of this stage come last; of the older ones the
      // latest few suffice for the bound.
      avail = list->avail();
      const std::vector<std::int32_t>& xs = list->elements();
      std::int32_t older = 0;
      for (std::size_t i = xs.size(); i-- > 0;) {
        const std::int32_t x = xs[i];
        const Element& el = elem(x);
        if (el.dead) continue;
        if (el.born == stage) {
          removed += qsize(x);
        } else if (++older > kLongParts) {
          every = false;
          break;
        }
        if (x != p.e) add_part(x);
      }
    } else {
      avail = s.avail;
      removed = s.removed;
      for (std::int64_t i = s.first; i < s.first + s.count; ++i)
        add_part(scan_elems[static_cast<std::size_t>(i)]);
    }
    std::int64_t low = avail + p.deg0 + largest - qsize(v);
    if (every && largest == sum) {
      if (low + qsize(v) == remaining) is_full(v) = 1;
      reinsert(v, low + qsize(v), mdeg);
      continue;
    }
    const std::int32_t last = ext_bound(v);
    if (last >= 0) low = std::max(low, last - removed);
    ext_bound(v) = static_cast<std::int32_t>(low);
    const std::int32_t b = clamp_degree(low + 1);
    wait(v, b);
    mdeg = std::min(mdeg, b);
  }
}

// Degree update of the flagged vertices of the elements of one stage, last
// eliminated first.
void Mmd::update(std::int32_t ehead, std::int64_t mdeg0, std::int32_t& mdeg) {
  for (std::int32_t e = ehead; e > 0; e = llist(e)) {
    std::int64_t mtag = tag + mdeg0;
    if (mtag >= maxint) {
      reset_markers();
      tag = 1;
      mtag = tag + mdeg0;
    }
    ElementPass p{e, mtag};
    gather(p);
    update_q2(p, mdeg);
    update_qx(p, mdeg);
    tag = mtag;
  }
}

}  // namespace

struct GenmmdWork::Impl : Mmd {
  using Mmd::Mmd;
  std::int32_t num = 1;  // the next number
};

GenmmdWork::GenmmdWork() = default;
GenmmdWork::~GenmmdWork() = default;

std::int32_t GenmmdWork::number_isolated() {
  Impl& s = *impl_;
  for (std::int32_t v = s.head(1); v > 0;) {
    const std::int32_t next = s.fwd(v);
    s.marker(v) = static_cast<std::int32_t>(s.maxint);
    s.fwd(v) = -s.num;
    ++s.num;
    v = next;
  }
  if (s.num <= s.n) {
    s.tag = 1;
    s.head(1) = 0;
  }
  s.remaining = std::int64_t{s.n} - s.num + 1;
  return s.num;
}

void GenmmdWork::begin_stage() {
  ++impl_->stage;
}

std::int32_t GenmmdWork::settle(std::int32_t d) {
  impl_->settle(d);
  return impl_->head(d);
}

std::int32_t GenmmdWork::list_head(std::int32_t d) {
  impl_->order_list(d);
  return impl_->head(d);
}

std::int32_t GenmmdWork::take(std::int32_t d) {
  Impl& s = *impl_;
  const std::int32_t m = s.head(d);
  const std::int32_t next = s.fwd(m);
  s.head(d) = next;
  if (next > 0) s.bak(next) = -d;
  s.fwd(m) = -s.num;
  return m;
}

std::int32_t GenmmdWork::next_number() const {
  return impl_->num;
}

std::int32_t GenmmdWork::sv_size(std::int32_t v) const {
  return impl_->qsize(v);
}

std::int32_t GenmmdWork::forward(std::int32_t v) const {
  return impl_->fwd(v);
}

void GenmmdWork::copy_out(Ints1 iperm, Ints1 sv_size, Ints1 marker) const {
  Impl& s = *impl_;
  for (std::int32_t v = 1; v <= s.n; ++v) {
    iperm(v) = s.fwd(v);
    sv_size(v) = s.qsize(v);
    marker(v) = s.marker(v);
  }
}

void GENMMD_INIT(GenmmdWork& w, std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 deg_head,
                 Ints1 elem_link, std::int32_t tag_limit) {
  w.impl_ = std::make_unique<GenmmdWork::Impl>(n, adjncy, deg_head, elem_link, tag_limit);
  GenmmdWork::Impl& s = *w.impl_;
  for (std::int32_t v = 1; v <= n + 1; ++v) s.xadj(v) = xadj(v);
  for (std::int32_t v = 1; v <= n; ++v) {
    s.head(v) = 0;
    s.qsize(v) = 1;
    s.llist(v) = 0;
    s.marker(v) = 0;
    s.long_idx(v) = -1;
  }
  for (std::int32_t v = 1; v <= n; ++v)
    s.insert(v, s.clamp_degree(std::int64_t{xadj(v + 1)} - xadj(v) + 1));
  s.link_long_lists();
  s.initial_bounds();
}

void GENMMD_ELIMINATE(GenmmdWork& w, std::int32_t m) {
  GenmmdWork::Impl& s = *w.impl_;
  s.next_tag();
  s.become_element(m);
  s.elem(m).born = s.stage;
  s.eliminate(m);
  s.num += s.qsize(m);
  s.remaining = std::int64_t{s.n} - s.num + 1;
}

void GENMMD_UPDATE(GenmmdWork& w, std::int32_t ehead, std::int64_t limit, std::int32_t& mdeg) {
  w.impl_->update(ehead, limit, mdeg);
}

void GENMMD_NUMBER(std::int32_t n, Ints1 iperm, Ints1 perm, Ints1 sv_size) {
  for (std::int32_t v = 1; v <= n; ++v) perm(v) = sv_size(v) > 0 ? -iperm(v) : iperm(v);
  for (std::int32_t v = 1; v <= n; ++v) {
    if (perm(v) > 0) continue;
    std::int32_t root = v;
    while (perm(root) <= 0) root = -perm(root);
    const std::int32_t num = perm(root) + 1;
    iperm(v) = -num;
    perm(root) = num;
    for (std::int32_t f = v; perm(f) < 0;) {
      const std::int32_t next = -perm(f);
      perm(f) = -root;
      f = next;
    }
  }
  for (std::int32_t v = 1; v <= n; ++v) {
    const std::int32_t num = -iperm(v);
    iperm(v) = num;
    perm(num) = v;
  }
}

std::int64_t GENMMD_STAGES(GenmmdWork& w, std::int32_t n, std::int32_t delta, Ints1 elem_link,
                           const std::function<void()>& after_update) {
  std::int64_t nofsub = 0;
  // Isolated vertices first, in the order of degree list 1.
  if (w.number_isolated() > n) return nofsub;
  std::int32_t mdeg = 2;
  for (;;) {
    for (; mdeg <= n; ++mdeg)
      if (w.settle(mdeg) > 0) break;
    if (mdeg > n) break;
    w.begin_stage();
    const std::int64_t limit = std::int64_t{mdeg} + delta;
    std::int32_t ehead = 0;
    bool complete = false;
    for (;;) {
      std::int32_t m = mdeg <= n ? w.list_head(mdeg) : 0;
      while (m <= 0) {
        ++mdeg;
        if (mdeg > limit || mdeg > n) break;
        w.settle(mdeg);
        m = w.list_head(mdeg);
      }
      if (m <= 0) break;
      w.take(mdeg);
      nofsub += std::int64_t{mdeg} + w.sv_size(m) - 2;
      if (std::int64_t{w.next_number()} + w.sv_size(m) > n) {
        complete = true;
        break;
      }
      GENMMD_ELIMINATE(w, m);
      elem_link(m) = ehead;
      ehead = m;
      if (delta < 0) break;
    }
    if (complete || w.next_number() > n) break;
    GENMMD_UPDATE(w, ehead, std::int64_t{mdeg} + delta, mdeg);
    if (after_update) after_update();
  }
  return nofsub;
}

void GENMMD(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 iperm, Ints1 perm, std::int32_t delta,
            Ints1 deg_head, Ints1 sv_size, Ints1 elem_link, Ints1 marker, std::int32_t tag_limit,
            std::int64_t& nofsub) {
  nofsub = 0;
  if (n <= 0) return;
  GenmmdWork w;
  GENMMD_INIT(w, n, xadj, adjncy, deg_head, elem_link, tag_limit);
  nofsub = GENMMD_STAGES(w, n, delta, elem_link);
  w.copy_out(iperm, sv_size, marker);
  GENMMD_NUMBER(n, iperm, perm, sv_size);
}

void GENMMD(std::int32_t n, std::span<std::int32_t> xadj, std::span<std::int32_t> adjncy,
            std::span<std::int32_t> iperm, std::span<std::int32_t> perm, std::int32_t delta,
            std::span<std::int32_t> deg_head, std::span<std::int32_t> sv_size,
            std::span<std::int32_t> elem_link, std::span<std::int32_t> marker,
            std::int32_t tag_limit, std::int64_t& nofsub) {
  auto v = [](std::span<std::int32_t> s) {
    return Ints1(s.data(), static_cast<std::int64_t>(s.size()));
  };
  GENMMD(n, v(xadj), v(adjncy), v(iperm), v(perm), delta, v(deg_head), v(sv_size), v(elem_link),
         v(marker), tag_limit, nofsub);
}

}  // namespace zav::spfac
