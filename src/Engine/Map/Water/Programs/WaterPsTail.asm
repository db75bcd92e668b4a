// Pattern over the absorbed reflection, whose opacity is the fresnel term; hazed by h (v0.a).
mul r0, t3, c0
mul r1.rgb, t1, c1
mul r1.a, t2.a, c1.a
mul r1.rgb, r1, r1.a
lrp r1.rgb, r0.a, r0, r1
mul r1.a, 1-r0.a, 1-r1.a
lrp r0.rgb, v0.a, r1, c2
mul r1.a, r1.a, v0.a
sub r0.a, c3.a, r1.a
