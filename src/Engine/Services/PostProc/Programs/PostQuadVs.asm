// The full-screen quad: the unit square onto the screen, top left first, read half a texel in. The back end takes
// half a texel off every read of a rendered texture (Direct3D 9's pixel centres sit on the corners), so each pixel
// reads the texel under its centre.
vs_1_1
.const ScreenDimsInv c0
def c1, 2, -2, -1, 1
def c2, 0, 1, 0.5, 0
dcl_position v0
mad oPos.xy, v0.xy, c1.xy, c1.zw
mov oPos.zw, c2.xy
mov r0.xy, c0.xy
mad oT0.xy, r0.xy, c2.z, v0.xy
