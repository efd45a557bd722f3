#include "common/listing/flush_unit.h"

#include "common/fio/units.h"

namespace zav {

std::int32_t FLUSH_UNIT(std::int32_t unit) {
  // A failed write shows again at the unit's close, where its owner checks it.
  (void)fio::flush(unit);
  return 0;
}

}  // namespace zav
