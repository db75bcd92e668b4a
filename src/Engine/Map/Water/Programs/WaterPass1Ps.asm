// The reflection pass: the reflection read through the perturbation, the fresnel term, the pattern.
ps_1_1
.const waterPattern c0
.const waterAbsorption c1
.const grHazeColor c2
def c3, 0, 0, 0, 1
tex t0
texbem t1, t0
tex t2
tex t3
.include WaterPsTail.asm
