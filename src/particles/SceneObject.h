// SceneObject: the base of everything the show places on the screen and advances
// per tick: a position in screen pixels, a heading, and a virtual Update.
// Relies on: Vectors.
#pragma once

#include "base/Vectors.h"

namespace pyrelume {

class SceneObject {
public:
    SceneObject() = default;
    virtual ~SceneObject() = default;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    Point2 Position() const { return position_; }
    float Heading() const { return heading_; }

    // Advances the object by dt seconds.
    virtual void Update(float dt) = 0;
    // Turns the object toward (x, y): Heading becomes the direction from Position to
    // that point, which is also returned.
    virtual double LookAt(double x, double y);

protected:
    Point2 position_;
    float heading_ = 0.0f;
};

} // namespace pyrelume
