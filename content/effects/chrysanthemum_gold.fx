# Chrysanthemum: a full sphere of golden sparks. The stars leave at every speed, so the
# burst is filled to its heart instead of being a ring, and it burns to orange.
Effect            = Add
FirstPattern      = 24         # small spark
LastPattern       = -1
EmitRate          = 20000      # one tick: 400 sparks
EmitDuration      = 0.03
LifeMin           = 2.6
LifeMax           = 3.2
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 40
SpeedMax          = 190
WeightMin         = 2
WeightMax         = 3
RadialAccelMin    = -7
RadialAccelMax    = -6
SizeStart         = 0.2
SizeMiddle        = 0.45
SizeEnd           = 0.3
SizeVariation     = 0
ColorStart        = #FFC08006
ColorMiddle       = #FFB030FF
ColorEnd          = #F0701000
ColorVariation    = 0.3
AlphaVariation    = 0
MiddleTime        = 0.25
