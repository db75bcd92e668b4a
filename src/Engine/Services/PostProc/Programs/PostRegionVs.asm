// The HD bloom filters: the unit square onto the viewport, reading the region of ScreenViewport (left, top,
// right, bottom in texture coordinates). At a pixel's centre this is the centre of the source area the pixel
// covers: the texel Direct3D 9 reaches from the pixel's corner by its one-texel (downsample) or quarter-texel
// (upsample) shift.
vs_1_1
.const ScreenViewport c0
def c1, 2, -2, -1, 1
def c2, 0, 1, 0, 0
dcl_position v0
mad oPos.xy, v0.xy, c1.xy, c1.zw
mov oPos.zw, c2.xy
mov r0, c0
add r1.xy, r0.zw, -r0.xy
mad oT0.xy, v0.xy, r1.xy, r0.xy
