// For the shiny vertex programs: oD0 the shine's strength faded by the height of the position (v0).
.const trnShinyHeight c4
.const trnShinyStep c5
.const trnShinyStrength c6
def c11, 0, 1, 0, 0
mad r3.x, v0.z, c4.x, c5.x
mul r3.x, r3.x, c5.y
max r3.x, r3.x, c11.x
min r3.x, r3.x, c11.y
mad r3.y, r3.x, c5.z, c5.w
mul r3.z, r3.x, r3.x
mul r3.y, r3.y, r3.z
add r3.y, c11.y, -r3.y
mul oD0, r3.y, c6
