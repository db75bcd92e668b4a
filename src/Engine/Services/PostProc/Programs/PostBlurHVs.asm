// Four bilinear taps along the axis, each between two texels, at the kernel's offsets in steps of scale texels
// around the texel under the pixel.
vs_1_1
.const BlurParams c0
def c1, 2, -2, -1, 1
def c2, 0, 1, 0.5, 0
def c3, -2.24766, -0.444672, 1.33924, 3
dcl_position v0
mad oPos.xy, v0.xy, c1.xy, c1.zw
mov oPos.zw, c2.xy
mov r0, c0
mad r2.xy, r0.xy, c2.z, v0.xy
mul r1.x, r0.x, r0.w
mov r1.y, c2.x
mad oT0.xy, r1.xy, c3.x, r2.xy
mad oT1.xy, r1.xy, c3.y, r2.xy
mad oT2.xy, r1.xy, c3.z, r2.xy
mad oT3.xy, r1.xy, c3.w, r2.xy
