// Clip position, the picture's coordinates through texture transform 0, and the haze visibility in oD0.a.
vs_1_1
.const grWorldViewProj c0 4
.const grWorld c4 3
.const grWorldView c7 3
.const grTexTrans0 c10 2
.const grHazeHeight c12
.const grHazeParams c13
def c14, 1, 0, 0, 0
dcl_position v0
dcl_texcoord0 v1
m4x4 oPos, v0, c0
// A 2-D texture transform reads (u, v, 1, 0).
mov r0.xy, v1
mov r0.zw, c14.xyxy
dp4 oT0.x, r0, c10
dp4 oT0.y, r0, c11
// h = min(1, max(0, max(min(H.w - P.z H.z, Q.w - V.z Q.z), 1 - V.z H.y))) with P the world, V the view position
dp4 r1.z, v0, c6
dp4 r2.z, v0, c9
mad r3.x, -r1.z, c12.z, c12.w
mad r3.y, -r2.z, c13.z, c13.w
min r3.x, r3.x, r3.y
mad r3.y, -r2.z, c12.y, c14.x
max r3.x, r3.x, r3.y
max r3.x, r3.x, c14.y
min r3.x, r3.x, c14.x
mov oD0.xyz, c14.x
mov oD0.w, r3.x
