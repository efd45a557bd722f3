#include "sparse/spfac/genmmd.h"

#include <algorithm>
#include <limits>

namespace zav::spfac {

namespace {

// The ordering's working state. The degree lists are doubly linked through
// IPERM (forward) and PERM (backward) until the final numbering: a list
// head's backward link is the negated list number, a backward link 0 flags
// a vertex for the degree update, -TAG_LIMIT marks one outside the lists.
// An eliminated vertex (an element) has a negative forward link. Each
// vertex owns the slot ADJNCY(XADJ(v) .. XADJ(v+1) - 1); a list ends at a 0
// or at the slot's end, and a negative entry -e continues it in e's slot.
struct Mmd {
  std::int32_t n;
  Ints1 xadj, adj, fwd, bak, head, qsize, llist, marker;
  std::int64_t maxint;  // TAG_LIMIT
  std::int64_t tag = 1;

  std::int32_t clamp_degree(std::int64_t d) const {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, 1, n));
  }

  void reset_markers() {
    for (std::int32_t i = 1; i <= n; ++i)
      if (marker(i) < maxint) marker(i) = 0;
  }

  void insert(std::int32_t v, std::int32_t deg) {
    const std::int32_t f = head(deg);
    fwd(v) = f;
    bak(v) = -deg;
    if (f > 0) bak(f) = v;
    head(deg) = v;
  }

  void unlink(std::int32_t v) {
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
    marker(v) = static_cast<std::int32_t>(std::min<std::int64_t>(t, std::numeric_limits<std::int32_t>::max()));
  }

  void eliminate(std::int32_t m);
  void update(std::int32_t ehead, std::int64_t mdeg0, std::int32_t& mdeg);
  void number();
};

// Eliminates m: its reachable set becomes the list of the new element m,
// written into m's slot and then into the slots of the elements it absorbs.
void Mmd::eliminate(std::int32_t m) {
  set_marker(m, tag);
  const std::int64_t istrt = xadj(m), istop = xadj(m + 1) - 1;
  std::int32_t elements = 0;
  std::int64_t rloc = istrt, rlmt = istop;
  for (std::int64_t i = istrt; i <= istop; ++i) {
    const std::int32_t nb = adj(i);
    if (nb == 0) break;
    if (marker(nb) < tag) {
      set_marker(nb, tag);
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
        if (marker(node) < tag && fwd(node) >= 0) {
          set_marker(node, tag);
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

  // Each reachable vertex leaves its degree list, keeps only its untagged
  // neighbours and gets m as a neighbour, or is merged into m when nothing
  // is left.
  std::int32_t link = m;
  for (bool more = true; more;) {
    more = false;
    const std::int64_t stop = xadj(link + 1) - 1;
    for (std::int64_t i = xadj(link); i <= stop; ++i) {
      const std::int32_t r = adj(i);
      if (r < 0) {
        link = -r;
        more = true;
        break;
      }
      if (r == 0) return;
      unlink(r);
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
        fwd(r) = static_cast<std::int32_t>(left + 1);
        bak(r) = 0;
        adj(q) = m;
        ++q;
        if (q <= jstop) adj(q) = 0;
      }
    }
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
    // Vertices of the element: Q2 (one neighbour besides e) and QX.
    std::int32_t q2 = 0, qx = 0;
    std::int64_t deg0 = 0;
    std::int32_t link = e;
    for (bool more = true; more;) {
      more = false;
      const std::int64_t stop = xadj(link + 1) - 1;
      for (std::int64_t i = xadj(link); i <= stop; ++i) {
        const std::int32_t v = adj(i);
        if (v < 0) {
          link = -v;
          more = true;
          break;
        }
        if (v == 0) break;
        if (qsize(v) == 0) continue;
        deg0 += qsize(v);
        set_marker(v, mtag);
        if (bak(v) == 0) {
          if (fwd(v) == 2) {
            llist(v) = q2;
            q2 = v;
          } else {
            llist(v) = qx;
            qx = v;
          }
        }
      }
    }
    auto reinsert = [&](std::int32_t v, std::int64_t deg) {
      const std::int32_t d = clamp_degree(deg - qsize(v) + 1);
      insert(v, d);
      mdeg = std::min(mdeg, d);
    };
    for (std::int32_t v = q2; v > 0; v = llist(v)) {
      if (bak(v) != 0) continue;
      ++tag;
      std::int64_t deg = deg0;
      const std::int64_t vs = xadj(v);
      std::int32_t x = adj(vs);
      if (x == e) x = adj(vs + 1);
      if (fwd(x) >= 0) {
        deg += qsize(x);
      } else {
        std::int32_t l = x;
        for (bool more = true; more;) {
          more = false;
          const std::int64_t stop = xadj(l + 1) - 1;
          for (std::int64_t i = xadj(l); i <= stop; ++i) {
            const std::int32_t w = adj(i);
            if (w == v) continue;
            if (w < 0) {
              l = -w;
              more = true;
              break;
            }
            if (w == 0) break;
            if (qsize(w) == 0) continue;
            if (marker(w) < tag) {
              set_marker(w, tag);
              deg += qsize(w);
            } else if (bak(w) == 0) {  // w lies in e as well
              if (fwd(w) == 2) {
                merge_into(v, w);  // indistinguishable from v
              } else {
                bak(w) = static_cast<std::int32_t>(-maxint);  // outmatched by v
              }
            }
          }
        }
      }
      reinsert(v, deg);
    }
    for (std::int32_t v = qx; v > 0; v = llist(v)) {
      if (bak(v) != 0) continue;
      ++tag;
      std::int64_t deg = deg0;
      const std::int64_t stop = xadj(v + 1) - 1;
      for (std::int64_t i = xadj(v); i <= stop; ++i) {
        const std::int32_t x = adj(i);
        if (x == 0) break;
        if (marker(x) >= tag) continue;
        set_marker(x, tag);
        if (fwd(x) >= 0) {
          deg += qsize(x);
          continue;
        }
        std::int32_t l = x;
        for (bool more = true; more;) {
          more = false;
          const std::int64_t lstop = xadj(l + 1) - 1;
          for (std::int64_t j = xadj(l); j <= lstop; ++j) {
            const std::int32_t w = adj(j);
            if (w < 0) {
              l = -w;
              more = true;
              break;
            }
            if (w == 0) break;
            if (marker(w) < tag) {
              set_marker(w, tag);
              deg += qsize(w);
            }
          }
        }
      }
      reinsert(v, deg);
    }
    tag = mtag;
  }
}

// Representatives keep their numbers; each absorbed vertex, in ascending
// order, takes the next number of its root's group (chains compressed).
void Mmd::number() {
  for (std::int32_t v = 1; v <= n; ++v) bak(v) = qsize(v) > 0 ? -fwd(v) : fwd(v);
  for (std::int32_t v = 1; v <= n; ++v) {
    if (bak(v) > 0) continue;
    std::int32_t root = v;
    while (bak(root) <= 0) root = -bak(root);
    const std::int32_t num = bak(root) + 1;
    fwd(v) = -num;
    bak(root) = num;
    for (std::int32_t f = v; bak(f) < 0;) {
      const std::int32_t next = -bak(f);
      bak(f) = -root;
      f = next;
    }
  }
  for (std::int32_t v = 1; v <= n; ++v) {
    const std::int32_t num = -fwd(v);
    fwd(v) = num;
    bak(num) = v;
  }
}

}  // namespace

void GENMMD(std::int32_t n, Ints1 xadj, Ints1 adjncy, Ints1 iperm, Ints1 perm, std::int32_t delta,
            Ints1 deg_head, Ints1 sv_size, Ints1 elem_link, Ints1 marker, std::int32_t tag_limit,
            std::int64_t& nofsub) {
  nofsub = 0;
  if (n <= 0) return;
  Mmd s{n, xadj, adjncy, iperm, perm, deg_head, sv_size, elem_link, marker, tag_limit};
  for (std::int32_t v = 1; v <= n; ++v) {
    s.head(v) = 0;
    s.qsize(v) = 1;
    s.llist(v) = 0;
    s.marker(v) = 0;
  }
  for (std::int32_t v = 1; v <= n; ++v)
    s.insert(v, s.clamp_degree(std::int64_t{xadj(v + 1)} - xadj(v) + 1));

  // Isolated vertices first, in the order of degree list 1.
  std::int32_t num = 1;
  for (std::int32_t v = s.head(1); v > 0;) {
    const std::int32_t next = s.fwd(v);
    s.marker(v) = tag_limit;
    s.fwd(v) = -num;
    ++num;
    v = next;
  }
  if (num <= n) {
    s.tag = 1;
    s.head(1) = 0;
    std::int32_t mdeg = 2;
    for (;;) {
      while (mdeg <= n && s.head(mdeg) <= 0) ++mdeg;
      if (mdeg > n) break;
      const std::int64_t limit = std::int64_t{mdeg} + delta;
      std::int32_t ehead = 0;
      bool complete = false;
      for (;;) {
        std::int32_t m = mdeg <= n ? s.head(mdeg) : 0;
        while (m <= 0) {
          ++mdeg;
          if (mdeg > limit || mdeg > n) break;
          m = s.head(mdeg);
        }
        if (m <= 0) break;
        const std::int32_t next = s.fwd(m);
        s.head(mdeg) = next;
        if (next > 0) s.bak(next) = -mdeg;
        s.fwd(m) = -num;
        nofsub += std::int64_t{mdeg} + s.qsize(m) - 2;
        if (std::int64_t{num} + s.qsize(m) > n) {
          complete = true;
          break;
        }
        if (++s.tag >= s.maxint) {
          s.tag = 1;
          s.reset_markers();
        }
        s.eliminate(m);
        num += s.qsize(m);
        s.llist(m) = ehead;
        ehead = m;
        if (delta < 0) break;
      }
      if (complete || num > n) break;
      s.update(ehead, std::int64_t{mdeg} + delta, mdeg);
    }
  }
  s.number();
}

void GENMMD(std::int32_t n, std::span<std::int32_t> xadj, std::span<std::int32_t> adjncy,
            std::span<std::int32_t> iperm, std::span<std::int32_t> perm, std::int32_t delta,
            std::span<std::int32_t> deg_head, std::span<std::int32_t> sv_size,
            std::span<std::int32_t> elem_link, std::span<std::int32_t> marker, std::int32_t tag_limit,
            std::int64_t& nofsub) {
  auto v = [](std::span<std::int32_t> s) { return Ints1(s.data(), static_cast<std::int64_t>(s.size())); };
  GENMMD(n, v(xadj), v(adjncy), v(iperm), v(perm), delta, v(deg_head), v(sv_size), v(elem_link),
         v(marker), tag_limit, nofsub);
}

}  // namespace zav::spfac
