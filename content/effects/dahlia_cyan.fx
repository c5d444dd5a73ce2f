# Dahlia: fewer, larger stars than a peony, in cyan turning to sea green, each
# with a soft halo.
Effect            = Add
FirstPattern      = 1          # hot glow
LastPattern       = -1
EmitRate          = 4500       # one tick: 90 stars
EmitDuration      = 0.03
LifeMin           = 1.7
LifeMax           = 2.1
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 105
SpeedMax          = 130
WeightMin         = 3
WeightMax         = 3.5
RadialAccelMin    = -4.5
RadialAccelMax    = -4
SizeStart         = 1.05
SizeMiddle        = 0.9
SizeEnd           = 0.3
SizeVariation     = 0.3
ColorStart        = #E0FFFFFF
ColorMiddle       = #20D0E0FF
ColorEnd          = #00806000
ColorVariation    = 0.3
AlphaVariation    = 0
MiddleTime        = 0.5
