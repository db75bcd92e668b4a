// The sun highlight read through the perturbation, coloured by the sun and hazed.
ps_1_1
.const waterSpecularColor c0
tex t0
texbem t1, t0
mul r0, t1, c0
mul r0, r0, v0
