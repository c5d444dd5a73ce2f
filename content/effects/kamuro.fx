# Kamuro: a dense crown of glittering gold that hangs in the sky and rains down
# slowly, burning long after the burst.
Effect            = Add
FirstPattern      = 8          # twinkle cycle
LastPattern       = 24
EmitRate          = 12500      # two ticks: 500 sparks
EmitDuration      = 0.05
LifeMin           = 2.8
LifeMax           = 3.6
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 50
SpeedMax          = 125
WeightMin         = 3.5
WeightMax         = 4.5
RadialAccelMin    = -2.5
RadialAccelMax    = -2
SizeStart         = 0.5
SizeMiddle        = 0.45
SizeEnd           = 0.3
SizeVariation     = 0.3
ColorStart        = #FFF8E0FF
ColorMiddle       = #FFC860FF
ColorEnd          = #80401000
ColorVariation    = 0.4
AlphaVariation    = 0.2
MiddleTime        = 0.4
