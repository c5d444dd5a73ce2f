# Comet: a narrow spray thrown up and to the right; the fast stars run ahead and the
# slow ones trail behind, so it reads as one bright head with a curving tail.
Effect            = Add
FirstPattern      = 2          # spark
LastPattern       = -1
EmitRate          = 3000
EmitDuration      = 0.07       # three ticks: 180 stars
LifeMin           = 1.3
LifeMax           = 1.9
Direction         = 130 deg    # 180 is straight up, 90 to the right
Spread            = 9 deg
SpeedMin          = 150
SpeedMax          = 320
WeightMin         = 4
WeightMax         = 4.5
RadialAccelMin    = -1
RadialAccelMax    = 0
SizeStart         = 0.8
SizeMiddle        = 0.6
SizeEnd           = 0.1
SizeVariation     = 0.4
ColorStart        = #FFF4E0FF
ColorMiddle       = #FFC080FF
ColorEnd          = #FF400000
ColorVariation    = 0.7
AlphaVariation    = 0.6
MiddleTime        = 0.4
