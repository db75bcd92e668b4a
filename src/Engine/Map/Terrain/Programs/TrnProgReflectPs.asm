// The second shiny recipe's shine: the cube map's texel times the faded strength.
ps_1_1
tex t0
mul r0, t0, v0
