// Placeholder until the software model lands: the build links, nothing uses it yet.
#include "fpu/extended.h"

namespace bitrate {

const FpuBackend softwareFpu = *hardwareFpu();

}  // namespace bitrate
