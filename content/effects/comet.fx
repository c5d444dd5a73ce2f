# Comet: a narrow spray thrown up and to the right; the fast stars run ahead and the
# slow ones trail behind, so it reads as one bright head with a curving tail.
Effect            = Add
FirstPattern      = 1          # hot glow
LastPattern       = -1
EmitRate          = 3000
EmitDuration      = 0.09       # four ticks: 240 stars
LifeMin           = 1.3
LifeMax           = 1.9
Direction         = 130 deg    # 180 is straight up, 90 to the right
Spread            = 6 deg
SpeedMin          = 40
SpeedMax          = 320
WeightMin         = 4
WeightMax         = 4.5
RadialAccelMin    = -1
RadialAccelMax    = 0
SizeStart         = 0.7
SizeMiddle        = 0.5
SizeEnd           = 0.1
SizeVariation     = 0.4
ColorStart        = #FFFFFFFF
ColorMiddle       = #FFC080FF
ColorEnd          = #FF400000
ColorVariation    = 0.5
AlphaVariation    = 0.3
MiddleTime        = 0.4
