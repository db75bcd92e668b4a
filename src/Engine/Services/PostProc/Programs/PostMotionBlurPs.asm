// The previous frame at the motion blur amount's opacity.
ps_2_0
.const MotionBlur c0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mov r0.w, c0.w
mov oC0, r0
