// The first shiny recipe's shine: the normal map's texel through the tangent frame, the eye direction reflected
// about it into the cube map (stage 3), times the faded strength.
ps_1_1
tex t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3vspec t3, t0_bx2
mul r0, t3, v0
