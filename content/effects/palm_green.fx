# Palm: a few heavy, bright green comets that shoot out fast, slow down and bow to
# the ground like palm fronds.
Effect            = Add
FirstPattern      = 1          # hot glow
LastPattern       = -1
EmitRate          = 1400       # one tick: 28 comets
EmitDuration      = 0.03
LifeMin           = 2.8
LifeMax           = 3.4
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 260
SpeedMax          = 300
WeightMin         = 12
WeightMax         = 14
RadialAccelMin    = -10
RadialAccelMax    = -9
SizeStart         = 0.2
SizeMiddle        = 1.0
SizeEnd           = 0.4
SizeVariation     = 0
ColorStart        = #E8FFE010
ColorMiddle       = #40E060FF
ColorEnd          = #30C03000
ColorVariation    = 0.3
AlphaVariation    = 0
MiddleTime        = 0.2
