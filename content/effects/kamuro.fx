# Kamuro: a dense crown of glittering silver-gold that hangs in the sky and then
# rains down slowly, flashing all the way, long after the burst.
Effect            = Add
FirstPattern      = 28         # the glitter cycle, 28..55, once over each life
LastPattern       = 56
EmitRate          = 19000      # one tick: 380 sparks
EmitDuration      = 0.03
LifeMin           = 3.0
LifeMax           = 4.4
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 55
SpeedMax          = 160
WeightMin         = 6
WeightMax         = 7
RadialAccelMin    = -6
RadialAccelMax    = -5
SizeStart         = 0.2
SizeMiddle        = 0.55
SizeEnd           = 0.35
SizeVariation     = 0
ColorStart        = #FFC06002
ColorMiddle       = #FFE0A0FF
ColorEnd          = #C0803000
ColorVariation    = 0.4
AlphaVariation    = 0.2
MiddleTime        = 0.2
