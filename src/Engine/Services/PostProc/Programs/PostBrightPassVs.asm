// Four taps on the diagonals one texel around the centre of each 4 x 4 block of the source, each between four
// texels. The pixel's centre is already the block's (Direct3D 9 adds 2 texels from the corner), and half a texel
// makes up for the back end's.
vs_1_1
.const ScreenDimsInv c0
def c1, 2, -2, -1, 1
def c2, 0, 1, 0.5, 0
dcl_position v0
mad oPos.xy, v0.xy, c1.xy, c1.zw
mov oPos.zw, c2.xy
mov r0.xy, c0.xy
mad r1.xy, r0.xy, c2.z, v0.xy
add oT0.xy, r1.xy, -r0.xy
mad oT1.xy, r0.xy, c1.wz, r1.xy
mad oT2.xy, r0.xy, c1.zw, r1.xy
add oT3.xy, r1.xy, r0.xy
