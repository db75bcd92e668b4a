// The normal-mapped shine of the first shiny recipe: r4 the normal map's coordinates (the world position scaled),
// r5 to r7 the rows of the tangent frame with the eye direction in their w, oD0 the faded strength.
.const trnShinyScale c8
.const trnConst0 c9
.const trnNScale c10
.include TrnEyeVs.asm
mul r4.xy, v0.xy, c8.xy
mov r4.zw, c9.yy
mov r2.x, -r0.z
mov r2.y, r0.y
mov r2.z, c9.y
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
mul r3.x, r0.y, r2.y
mad r3.x, -r0.z, r2.x, r3.x
mul r3.y, -r0.x, r2.y
mul r3.z, r0.x, r2.x
mul r5.xy, r3.xy, c10.x
mov r5.z, r3.z
mov r5.w, r1.x
mov r6.x, c9.y
mul r6.y, r2.x, c10.x
mov r6.z, r2.y
mov r6.w, r1.y
mul r7.xy, r0.xy, c10.x
mov r7.z, r0.z
mov r7.w, r1.z
.include TrnFadeVs.asm
