// The second shiny recipe's shine: coordinates 0 the eye direction reflected about the world normal.
vs_1_1
dcl_position v0
dcl_normal v1
.include TrnProgWorldVs.asm
m3x3 r2.xyz, v1, c4
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
dp3 r2.w, r1, r2
add r2.w, r2.w, r2.w
mad oT0.xyz, r2, r2.w, -r1
