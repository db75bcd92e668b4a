// Full detail with the shine: the atlas layers and the light texture at their sets, the reflection at set 4.
vs_1_1
.const grWorldViewProj c0 4
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
dcl_texcoord1 v3
dcl_texcoord2 v4
dcl_texcoord3 v5
m4x4 oPos, v0, c0
mov oT0, v2
mov oT1, v3
mov oT2, v4
mov oT3, v5
.include TrnShineVs.asm
mov oT4.xyz, r2
.include TrnHazeVs.asm
