// For the shiny vertex programs: r0 the vertex normal (v1) and r1 the direction from the position (v0) to the
// eye, both normalised.
.const grCameraPosition c7
dp3 r0.w, v1, v1
rsq r0.w, r0.w
mul r0.xyz, v1, r0.w
add r1.xyz, c7, -v0
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
