// The fixture's scene: the unit square onto the screen, reading an uploaded image texel for pixel.
vs_1_1
def c0, 2, -2, -1, 1
def c1, 0, 1, 0, 0
dcl_position v0
mad oPos.xy, v0.xy, c0.xy, c0.zw
mov oPos.zw, c1.xy
mov oT0.xy, v0.xy
