#include "mixlab/lab_state.h"

namespace zol {

MixLabState initMixLabState() { return MixLabState{}; }

// Built by static initialisation, before the entry function runs; never reset during a run.
MixLabState mixLab = initMixLabState();

} // namespace zol
