// For the programmed shine's vertex programs (constants in the terrain programs' register order): the clip
// position, r0 the world position W, r1 the direction from W to the eye normalised, and oD0 the shine's strength
// faded by the height of W.
m4x4 oPos, v0, c0
m4x3 r0.xyz, v0, c4
mov r0.w, c13.x
add r1.xyz, c11, -r0
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
mul r3.x, r0.z, c7.x
add r3.x, r3.x, c8.x
mul r3.x, r3.x, c8.y
max r3.x, r3.x, c9.x
min r3.x, r3.x, c9.z
mul r3.y, r3.x, c8.z
add r3.y, r3.y, c8.w
mul r3.z, r3.x, r3.x
mul r3.y, r3.y, r3.z
add r3.y, c9.z, -r3.y
mul oD0, r3.y, c10
