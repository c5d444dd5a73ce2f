# Strobe: a loose cloud of silver-white stars that hover and flash on and off; each
# star's life sets its own pace through the glitter cycle, so they flash out of step.
Effect            = Add2x      # doubled, so each flash is bright white
FirstPattern      = 28         # the glitter cycle, 28..55
LastPattern       = 56
EmitRate          = 5000       # one tick: 100 stars
EmitDuration      = 0.03
LifeMin           = 2.8
LifeMax           = 3.6
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 40
SpeedMax          = 140
WeightMin         = 1
WeightMax         = 1.5
RadialAccelMin    = -4
RadialAccelMax    = -3.5
SizeStart         = 0.15
SizeMiddle        = 0.7
SizeEnd           = 0.6
SizeVariation     = 0
ColorStart        = #F4F8FF03
ColorMiddle       = #D8E4FFE8
ColorEnd          = #A0B0FF00
ColorVariation    = 0
AlphaVariation    = 0
MiddleTime        = 0.1
