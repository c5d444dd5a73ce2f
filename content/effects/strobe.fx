# Strobe: silver-white stars that flash on and off as they fall; each star's life
# sets its own pace through the twinkle cycle, so the flashing soon falls out of step.
Effect            = Add
FirstPattern      = 8
LastPattern       = 24         # twice through the cycle 8..15 (the sheet clamps past 23)
EmitRate          = 10000      # one tick: 200 stars
EmitDuration      = 0.03
LifeMin           = 1.4
LifeMax           = 2.4
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 50
SpeedMax          = 135
WeightMin         = 2.5
WeightMax         = 3.5
RadialAccelMin    = -3
RadialAccelMax    = -2
SizeStart         = 0.85
SizeMiddle        = 0.8
SizeEnd           = 0.55
SizeVariation     = 0.2
ColorStart        = #F4F8FFFF
ColorMiddle       = #E0E8FFFF
ColorEnd          = #A0B0FF00
ColorVariation    = 0
AlphaVariation    = 0
MiddleTime        = 0.5
