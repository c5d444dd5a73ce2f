# Peony: a round shell of red stars that burn white-hot, glow crimson and fade
# to embers. The classic burst.
Effect            = Add
FirstPattern      = 1          # hot glow
LastPattern       = -1
EmitRate          = 7500       # two ticks of 150 stars each
EmitDuration      = 0.05
LifeMin           = 1.6
LifeMax           = 2.2
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 125
SpeedMax          = 150
WeightMin         = 2.5
WeightMax         = 3.5
RadialAccelMin    = -5         # air drag, roughly
RadialAccelMax    = -4
SizeStart         = 0.9
SizeMiddle        = 0.8
SizeEnd           = 0.3
SizeVariation     = 0.5
ColorStart        = #FFE0D0FF
ColorMiddle       = #FF3030FF
ColorEnd          = #A0100000
ColorVariation    = 0.4
AlphaVariation    = 0
MiddleTime        = 0.55
