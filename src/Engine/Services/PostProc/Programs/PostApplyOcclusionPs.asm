// Black at opacity 1 - n x visibility: the blend leaves the target times n x visibility.
ps_2_0
.const TransferAmount c0
def c1, 0, 1, 0, 0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mad r1.w, -c0.x, r0.x, c1.y
mov r1.xyz, c1.x
mov oC0, r1
