// The program's icon: the logo's record badge (disc, grooves, accent arc, label, tone arm)
// painted in software into RGBA pixels, in the colours of the theme in use, for the window
// manager. Any thread that does not change the theme meanwhile.
#pragma once

#include <cstdint>
#include <vector>

namespace zol::ui {

// size x size pixels, 8-bit R, G, B, A each, row by row from the top; transparent around the
// badge. Empty for a size below 8.
std::vector<uint8_t> logoIconPixels(int size);

}  // namespace zol::ui
