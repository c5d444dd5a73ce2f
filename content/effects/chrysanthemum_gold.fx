# Chrysanthemum: a full sphere of golden glitter; stars fly at every speed, so the
# burst is filled to its heart, and each star twinkles as it burns.
Effect            = Add
FirstPattern      = 8          # the twinkle cycle, 8..15
LastPattern       = 16
EmitRate          = 8000
EmitDuration      = 0.05
LifeMin           = 1.8
LifeMax           = 2.4
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 40
SpeedMax          = 165
WeightMin         = 2
WeightMax         = 3
RadialAccelMin    = -4
RadialAccelMax    = -3
SizeStart         = 0.75
SizeMiddle        = 0.7
SizeEnd           = 0.35
SizeVariation     = 0.5
ColorStart        = #FFF4D0FF
ColorMiddle       = #FFB040FF
ColorEnd          = #FF600000
ColorVariation    = 0.3
AlphaVariation    = 0.2
MiddleTime        = 0.5
