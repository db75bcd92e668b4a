// Lower levels with the normal-mapped shine: colour and light at the vertex's one set, the normal map at set 4,
// the tangent frame and eye direction at sets 5 to 7.
vs_1_1
.const grWorldViewProj c0 4
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
m4x4 oPos, v0, c0
mov oT0, v2
mov oT1, v2
.include TrnBumpVs.asm
mov oT4, r4
mov oT5, r5
mov oT6, r6
mov oT7, r7
.include TrnHazeVs.asm
