// Lower levels: the colour and the light texture both cover the chunk, so both read the vertex's one set.
vs_1_1
.const grWorldViewProj c0 4
dcl_position v0
dcl_texcoord0 v1
m4x4 oPos, v0, c0
mov oT0, v1
mov oT1, v1
.include TrnHazeVs.asm
