// The first shiny recipe's shine: coordinates 0 the normal map's (the world position scaled), 1 to 3 the rows of
// the tangent frame scaled by the normal scale, with the eye direction in their w.
vs_1_1
dcl_position v0
dcl_normal v1
.include TrnProgWorldVs.asm
mul oT0.xy, r0.xy, c12.xy
mov r2.x, -v1.z
mov r2.y, v1.y
mov r2.z, c13.y
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
mul r4.x, v1.y, r2.y
mad r4.x, -v1.z, r2.x, r4.x
mul r4.y, -v1.x, r2.y
mul r4.z, v1.x, r2.x
mul oT1.xy, r4.xy, c14.x
mov oT1.z, r4.z
mov oT1.w, r1.x
mov oT2.x, c13.y
mul oT2.y, r2.x, c14.x
mov oT2.z, r2.y
mov oT2.w, r1.y
mul oT3.xy, v1.xy, c14.x
mov oT3.z, v1.z
mov oT3.w, r1.z
