# Peony: the classic round shell. Red stars fly out together, so the burst is a ball
# with a bright rim; they light up white-hot, burn crimson and fade to dull embers.
Effect            = Add
FirstPattern      = 1          # hot glow
LastPattern       = -1
EmitRate          = 11000      # one tick: 220 stars
EmitDuration      = 0.03
LifeMin           = 2.4
LifeMax           = 3.0
Direction         = 0 deg
Spread            = 360 deg
SpeedMin          = 95
SpeedMax          = 185
WeightMin         = 2.5
WeightMax         = 3.5
RadialAccelMin    = -8       # air drag, roughly
RadialAccelMax    = -7
SizeStart         = 0.1       # small and faint at first: the stars ignite as they part,
SizeMiddle        = 0.55        # so the heart of the burst never adds up to a flat disc
SizeEnd           = 0.3
SizeVariation     = 0
ColorStart        = #FFB09030
ColorMiddle       = #FF3020FF
ColorEnd          = #E0180000
ColorVariation    = 0
AlphaVariation    = 0
MiddleTime        = 0.25
