# Ring: every star leaves at the same speed in the same instant, so the burst is one
# thin, sharp circle of blue sparks that widens, sags a little and fades.
Effect            = Add
FirstPattern      = 24         # small spark
LastPattern       = -1
EmitRate          = 8000       # one tick: 160 sparks
EmitDuration      = 0.03
LifeMin           = 2.2
LifeMax           = 2.4
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 200
SpeedMax          = 200
WeightMin         = 1.5
WeightMax         = 1.5
RadialAccelMin    = -8
RadialAccelMax    = -8
SizeStart         = 0.15
SizeMiddle        = 0.5
SizeEnd           = 0.3
SizeVariation     = 0
ColorStart        = #E0F0FF08
ColorMiddle       = #4088FFFF
ColorEnd          = #3060E000
ColorVariation    = 0.2
AlphaVariation    = 0
MiddleTime        = 0.3
