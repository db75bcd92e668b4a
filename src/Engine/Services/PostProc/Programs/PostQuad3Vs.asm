// The full-screen quad for the version 3.0 programs: as PostQuadVs, through declared outputs.
vs_3_0
.const ScreenDimsInv c0
def c1, 2, -2, -1, 1
def c2, 0, 1, 0.5, 0
dcl_position v0
dcl_position o0
dcl_texcoord0 o1
mad o0.xy, v0.xy, c1.xy, c1.zw
mov o0.zw, c2.xy
mov r0.xy, c0.xy
mad o1.xy, r0.xy, c2.z, v0.xy
