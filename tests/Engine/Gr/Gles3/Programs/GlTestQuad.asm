// A textured quad: the position through the clip transform, texture set 0 as it is.
vs_1_1
.const grWorldViewProj c0 4
dcl_position v0
dcl_texcoord0 v1
m4x4 oPos, v0, c0
mov oT0, v1
