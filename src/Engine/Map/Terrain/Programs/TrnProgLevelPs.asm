// Programmed lower levels: the colour texture t0, lit between the second vertex colour (where the light
// texture's alpha says shadow) and the first.
ps_1_1
tex t0
tex t1
mul r1, t0, v1
mul r0, t0, v0
lrp r0, t1.a, r1, r0
