// The nine-tap 4-2-1 filter of the HD bloom's down- and upsample programs, included after their ps_2_0, the
// constants ScreenViewport c0 and ScreenDimsInv c1, and c2: the axis and diagonal tap offsets and the shrink of the
// region, in texels, then the half texel the back end takes off each read. It leaves the filtered colour in r6.
def c3, 4, 2, 1, 0.0625
def c4, -1, 1, 0, 0
def c5, 0.299, 0.587, 0.114, 0
dcl t0.xy
dcl_2d s0
// The region shrunk, the tap offsets, and the half texel the back end takes off each read.
mov r0, c1
mad r10.xy, r0.xy, c2.z, c0.xy
mad r11.xy, r0.xy, -c2.z, c0.zw
mul r7.xy, r0.xy, c2.x
mul r8.xy, r0.xy, c2.y
mul r9.xy, r0.xy, c2.w
// Nine taps weighted 4 (centre), 2 (axes) and 1 (diagonals), each clamped into the region.
max r1.xy, t0, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mul r6, r1, c3.x
mad r1.xy, r7, c4.yz, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.y, r6
mad r1.xy, r7, c4.xz, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.y, r6
mad r1.xy, r7, c4.zy, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.y, r6
mad r1.xy, r7, c4.zx, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.y, r6
mad r1.xy, r8, c4.yy, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.z, r6
mad r1.xy, r8, c4.xy, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.z, r6
mad r1.xy, r8, c4.yx, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.z, r6
mad r1.xy, r8, c4.xx, t0
max r1.xy, r1, r10
min r1.xy, r1, r11
add r1.xy, r1, r9
texld r1, r1, s0
mad r6, r1, c3.z, r6
mul r6, r6, c3.w
