// As the reflection pass, with the pattern moved by the perturbation too.
ps_1_1
.const waterPattern c0
.const waterAbsorption c1
.const grHazeColor c2
def c3, 0, 0, 0, 1
tex t0
texbem t1, t0
tex t2
texbem t3, t0
.include WaterPsTail.asm
