// Full detail with the normal-mapped shine: atlas layers and light at sets 0 to 3, the normal map at set 4, the
// tangent frame and eye direction at sets 5 to 7.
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
.include TrnBumpVs.asm
mov oT4, r4
mov oT5, r5
mov oT6, r6
mov oT7, r7
.include TrnHazeVs.asm
