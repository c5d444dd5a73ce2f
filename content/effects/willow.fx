# Willow: slow golden stars that hang long and droop under their own weight,
# like the branches of a weeping willow.
Effect            = Add
FirstPattern      = 1          # hot glow
LastPattern       = -1
EmitRate          = 7500
EmitDuration      = 0.05
LifeMin           = 3.0
LifeMax           = 3.8
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 55
SpeedMax          = 110
WeightMin         = 5
WeightMax         = 6
RadialAccelMin    = -2
RadialAccelMax    = -1.5
SizeStart         = 0.7
SizeMiddle        = 0.6
SizeEnd           = 0.35
SizeVariation     = 0.3
ColorStart        = #FFE8B0FF
ColorMiddle       = #D08828FF
ColorEnd          = #60200000
ColorVariation    = 0.2
AlphaVariation    = 0.3
MiddleTime        = 0.35
ReverseDrawOrder  = true       # the oldest, dimmest stars on top keep the crown soft
