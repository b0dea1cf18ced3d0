// A cylinder: a point on its axis, the axis direction and the radius.
//
// CONVENTIONS
//   - Coordinates in the cloud's units. axis need not have unit length
//     unless the producer says so (the desktop ICP keeps whatever length the
//     first estimate gave it; the robust fitter returns a unit axis).
#pragma once

struct Cylinder {
  double point[3];  // a point on the axis
  double axis[3];   // direction of the axis
  double radius;
};
