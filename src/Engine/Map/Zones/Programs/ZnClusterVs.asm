// Clip position, the atlas coordinates, and the map position (set 1) through texture transform 1 into the
// block's light texture.
vs_2_0
.const grWorldViewProj c0 4
.const grTexTrans1 c4 2
def c6, 1, 0, 0, 0
dcl_position v0
dcl_texcoord0 v1
dcl_texcoord1 v2
m4x4 oPos, v0, c0
mov oT0.xy, v1
// A 2-D texture transform reads (u, v, 1, 0).
mov r0.xy, v2
mov r0.zw, c6.xyxy
dp4 oT1.x, r0, c4
dp4 oT1.y, r0, c5
