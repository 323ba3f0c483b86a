// The pitch column's range rules: which range a stored setting stands for, the range button's
// cycle and the pitch kept inside a range. Stateless; any thread.
#pragma once

namespace zol::ui {

// The stored range (percent) when it is one of 8, 16 and 50; anything else acts as 8. The stored
// value itself is left alone until the range button is used.
float usablePitchRange(float stored);
// The range button: below 8.5 → 16, below 16.5 → 50, else (and for a value that is not a
// number) 8.
float nextPitchRange(float stored);
// The pitch fraction clamped into ±range %; a value that is not a number gives 0.
float clampPitchToRange(float pitch, float rangePercent);

}  // namespace zol::ui
