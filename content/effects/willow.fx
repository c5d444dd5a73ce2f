# Willow: slow golden sparks that hang for four seconds and sink under their own
# weight, so the burst droops like the branches of a weeping willow.
Effect            = Add
FirstPattern      = 25         # small glow
LastPattern       = -1
EmitRate          = 17500      # one tick: 350 sparks
EmitDuration      = 0.03
LifeMin           = 4.0
LifeMax           = 4.8
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 60
SpeedMax          = 170
WeightMin         = 9
WeightMax         = 11
RadialAccelMin    = -6
RadialAccelMax    = -5
SizeStart         = 0.12
SizeMiddle        = 0.45
SizeEnd           = 0.35
SizeVariation     = 0
ColorStart        = #FFB04003
ColorMiddle       = #E09030D0
ColorEnd          = #A0400030
ColorVariation    = 0.2
AlphaVariation    = 0.3
MiddleTime        = 0.12
ReverseDrawOrder  = true       # the oldest, dimmest sparks on top keep the crown soft
