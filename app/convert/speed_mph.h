// The speed of a link in miles per hour from the two directional average speeds.
#pragma once

#include <cstdint>

namespace quillmere {

// Two directional average speeds in km/h to one speed in mph: one direction
// alone when the other is 0, else their mean; 1.609 km to the mile; halves
// round to the even number.
int64_t SpeedPairToMph(double inDirection, double againstDirection);

}  // namespace quillmere
