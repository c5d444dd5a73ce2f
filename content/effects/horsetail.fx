# Horsetail: a stream of golden sparks poured downward from the burst point for half a
# second; they fan out and fall, like a horse's tail swishing.
Effect            = Add
FirstPattern      = 24         # small spark
LastPattern       = -1
EmitRate          = 500        # a stream of 0.5 s: 250 sparks
EmitDuration      = 0.5
LifeMin           = 2.2
LifeMax           = 3.0
Direction         = 0 deg      # straight down
Spread            = 60 deg
SpeedMin          = 80
SpeedMax          = 140
WeightMin         = 4
WeightMax         = 5.5
RadialAccelMin    = -1
RadialAccelMax    = 0
SizeStart         = 0.1
SizeMiddle        = 0.45
SizeEnd           = 0.25
SizeVariation     = 0
ColorStart        = #FFD09002
ColorMiddle       = #FFC060E0
ColorEnd          = #80300000
ColorVariation    = 0.3
AlphaVariation    = 0.3
MiddleTime        = 0.15
