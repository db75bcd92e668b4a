// The reflection pass: perturbation coordinates 0, pattern coordinates 3, h in the colour's alpha.
vs_1_1
.include WaterVsBody.asm
dp4 oT0.x, r0, c13
dp4 oT0.y, r0, c14
dp4 oT3.x, r0, c15
dp4 oT3.y, r0, c16
mov oD0.xyz, c21.x
mov oD0.w, r1.x
