/*
 * Computes the heading in float, so the returned double has float precision.
 */
#include "particles/SceneObject.h"

namespace pyrelume {

double SceneObject::LookAt(double x, double y) {
    heading_ = Angle(position_, Point2(static_cast<float>(x), static_cast<float>(y)));
    return heading_;
}

} // namespace pyrelume
