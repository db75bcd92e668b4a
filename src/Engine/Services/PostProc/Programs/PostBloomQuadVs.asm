// The full-screen quad of the bloom composites: the scene read as PostQuadVs reads it, the bloom half a bloom texel
// in.
vs_1_1
.const ScreenDimsInv c0
.const BloomDimsInv c1
def c2, 2, -2, -1, 1
def c3, 0, 1, 0.5, 0
dcl_position v0
mad oPos.xy, v0.xy, c2.xy, c2.zw
mov oPos.zw, c3.xy
mov r0.xy, c0.xy
mad oT0.xy, r0.xy, c3.z, v0.xy
mov r0.xy, c1.xy
mad oT1.xy, r0.xy, c3.z, v0.xy
