// What both water vertex programs compute: clip position, view position V, the haze term h in r1.x, the
// reflection's projective coordinates 1 and the fresnel lookup 2 from the view direction's height.
.const grWorldViewProj c0 4
.const grWorld c4 3
.const grWorldView c7 3
.const grTexTrans1 c10 3
.const grTexTrans0 c13 2
.const grTexTrans3 c15 2
.const grCameraPosition c17
.const grHazeHeight c18
.const grHazeParams c19
.const waterFresnel c20
def c21, 1, 0, 0, 0
dcl_position v0
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp4 r0.x, v0, c7
dp4 r0.y, v0, c8
dp4 r0.z, v0, c9
mov r0.w, c21.x
// h = min(1, max(0, max(min(H.w - P.z H.z, Q.w - V.z Q.z), 1 - V.z H.y)))
mad r1.x, -v0.z, c18.z, c18.w
mad r1.y, -r0.z, c19.z, c19.w
min r1.x, r1.x, r1.y
mad r1.y, -r0.z, c18.y, c21.x
max r1.x, r1.x, r1.y
max r1.x, r1.x, c21.y
min r1.x, r1.x, c21.x
mov oFog, c21.x
dp4 oT1.x, r0, c10
dp4 oT1.y, r0, c11
dp4 oT1.zw, r0, c12
// The unit view direction's z scales the fresnel lookup.
dp4 r2.x, v0, c4
dp4 r2.y, v0, c5
dp4 r2.z, v0, c6
add r2.xyz, r2, -c17
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.z, r2.z, r2.w
mul oT2.xy, r2.z, c20.x
