// The shine of the second shiny recipe: r2 the eye reflected about the normal, oD0 the faded strength.
.include TrnEyeVs.asm
dp3 r2.w, r1, r0
add r2.w, r2.w, r2.w
mad r2.xyz, r0, r2.w, -r1
.include TrnFadeVs.asm
