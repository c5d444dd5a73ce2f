# Comet: a narrow spray thrown up and to the right; the fast stars run ahead and the
# slow ones trail behind, so it reads as one bright head with a long tail that bends
# down as it slows.
Effect            = Add
FirstPattern      = 24         # small spark
LastPattern       = -1
EmitRate          = 1000       # a stream of 0.25 s: 250 sparks
EmitDuration      = 0.25
LifeMin           = 1.4
LifeMax           = 2.0
Direction         = 135 deg    # 180 is straight up, 90 to the right
Spread            = 6 deg
SpeedMin          = 120
SpeedMax          = 330
WeightMin         = 6
WeightMax         = 6.5
RadialAccelMin    = -1
RadialAccelMax    = 0
SizeStart         = 0.15
SizeMiddle        = 0.4
SizeEnd           = 0.15
SizeVariation     = 0.4
ColorStart        = #FFA06004
ColorMiddle       = #FFC080C0
ColorEnd          = #FF400000
ColorVariation    = 0.7
AlphaVariation    = 0.4
MiddleTime        = 0.2
