// As the plain cluster program, with the wind: each instance sways along x and y by znAfs.x × znAfs.y ×
// sin(phase + (x + y) × 0.001) of its root, the sine from the constants' polynomial.
vs_2_0
.const grWorldViewProj c0 4
.const grTexTrans1 c4 2
.const znConst1 c7
.const znConst2 c8
.const znConst3 c9
.const znAfs c10
def c6, 1, 0, 0, 0
dcl_position v0
dcl_texcoord0 v1
dcl_texcoord1 v2
// a = phase + (x + y) × 0.001 of the instance's root, wrapped to -pi..pi after a quarter turn: cos of it is sin a.
add r0.x, v2.x, v2.y
mad r0.x, r0.x, c9.z, c10.w
mad r0.x, r0.x, c9.x, c9.y
frc r0.x, r0.x
mad r0.x, r0.x, c7.x, c7.y
mul r1.x, r0.x, r0.x
mad r1.y, r1.x, c8.x, c8.y
mad r1.y, r1.y, r1.x, c8.z
mad r1.y, r1.y, r1.x, c8.w
mad r1.y, r1.y, r1.x, c7.w
mad r1.y, r1.y, r1.x, c7.z
mul r2.x, c10.x, c10.y
mul r2.x, r2.x, r1.y
mov r3, v0
add r3.xy, r3, r2.x
m4x4 oPos, r3, c0
mov oT0.xy, v1
mov r0.xy, v2
mov r0.zw, c6.xyxy
dp4 oT1.x, r0, c4
dp4 oT1.y, r0, c5
