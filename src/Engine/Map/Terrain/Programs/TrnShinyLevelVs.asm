// Lower levels with the shine: the colour and light textures at the vertex's one set, the reflection at set 2.
vs_1_1
.const grWorldViewProj c0 4
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
m4x4 oPos, v0, c0
mov oT0, v2
mov oT1, v2
.include TrnShineVs.asm
mov oT2.xyz, r2
.include TrnHazeVs.asm
