// A zoom about the screen centre by 1 / (2 - s): (v + half a texel) (2 - s) + (s - 1) / 2. This pass sets no
// ScreenDimsInv: it reads the value the last pass left.
vs_1_1
.const ScreenDimsInv c0
.const MotionBlur c1
def c2, 2, -2, -1, 1
def c3, 0, 1, 0.5, 0
dcl_position v0
mad oPos.xy, v0.xy, c2.xy, c2.zw
mov oPos.zw, c3.xy
mov r0.xy, c0.xy
mad r0.xy, r0.xy, c3.z, v0.xy
mov r1, c1
mad oT0.xy, r0.xy, r1.y, r1.x
