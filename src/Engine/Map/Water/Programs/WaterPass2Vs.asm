// The sun highlight pass: perturbation coordinates 0, the highlight's screen coordinates 1, h in the colour.
vs_1_1
.include WaterVsBody.asm
dp4 oT0.x, r0, c13
dp4 oT0.y, r0, c14
mov oD0, r1.x
