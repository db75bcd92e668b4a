// Programmed full detail: atlas layers t1 and t2 over t0 by their alphas, lit between the second vertex colour
// (where the light texture's alpha says shadow) and the first.
ps_1_1
tex t0
tex t1
tex t2
tex t3
lrp r0, t1.a, t1, t0
lrp r0, t2.a, t2, r0
mul r1, r0, v1
mul r0, r0, v0
lrp r0, t3.a, r1, r0
