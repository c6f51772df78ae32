// The one copy of the rare paths of `Extended` (extended_rare_paths.h).
#include "common/arithmetic/extended_rare_paths.h"

namespace ophryx {

template class BasicExtended<ExtendedFormat64>;

}  // namespace ophryx
