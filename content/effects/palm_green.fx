# Palm: a few heavy, bright green comets that shoot out, slow down and bow
# toward the ground like palm fronds.
Effect            = Add2x
FirstPattern      = 1          # hot glow
LastPattern       = -1
EmitRate          = 2000       # one tick: 40 fronds
EmitDuration      = 0.03
LifeMin           = 1.8
LifeMax           = 2.3
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 165
SpeedMax          = 200
WeightMin         = 4
WeightMax         = 5
RadialAccelMin    = -8
RadialAccelMax    = -7
SizeStart         = 1.2
SizeMiddle        = 0.85
SizeEnd           = 0.3
SizeVariation     = 0.3
ColorStart        = #E8FFE0FF
ColorMiddle       = #40E060FF
ColorEnd          = #00602000
ColorVariation    = 0.3
AlphaVariation    = 0
MiddleTime        = 0.5
