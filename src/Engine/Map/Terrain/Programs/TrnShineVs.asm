// The shine, shared by the shiny recipes' vertex programs: r0 the normal, r1 the eye direction, r2 the
// reflection of the eye about the normal, oD0 the shine's strength faded by height.
.const trnShinyHeight c4
.const trnShinyStep c5
.const trnShinyStrength c6
.const grCameraPosition c7
def c8, 0, 1, 0, 0
dp3 r0.w, v1, v1
rsq r0.w, r0.w
mul r0.xyz, v1, r0.w
add r1.xyz, c7, -v0
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
dp3 r2.w, r1, r0
add r2.w, r2.w, r2.w
mad r2.xyz, r0, r2.w, -r1
mad r3.x, v0.z, c4.x, c5.x
mul r3.x, r3.x, c5.y
max r3.x, r3.x, c8.x
min r3.x, r3.x, c8.y
mad r3.y, r3.x, c5.z, c5.w
mul r3.z, r3.x, r3.x
mul r3.y, r3.y, r3.z
add r3.y, c8.y, -r3.y
mul oD0, r3.y, c6
