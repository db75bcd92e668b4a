// FXAA, the quality variant that searches along the edge: luma from green, edge threshold 0.166 (at least
// 0.0833), sub-pixel amount 0.75, end-of-edge steps 1, 1.5, 2, 4 and 12 texels. Branch-free: every step samples,
// and a side that found its end keeps it. The render targets have one level, so plain reads are level 0.
ps_3_0
.const ScreenDimsInv c0
def c1, 0.166, 0.0833, 0.75, 0.0833333
def c2, 1, -1, 0, 0.5
def c3, 2, -2, 3, 0.25
def c4, 1.5, 2, 4, 12
def c5, 0.000001, 0, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
mov r30, c0
texld r0, v0, s0
// Luma of N, W, E, S into r1 and of NW, NE, SW, SE into r2 (y grows downwards).
mad r3.xy, r30, c2.zy, v0
texld r4, r3, s0
mov r1.x, r4.y
mad r3.xy, r30, c2.yz, v0
texld r4, r3, s0
mov r1.y, r4.y
mad r3.xy, r30, c2.xz, v0
texld r4, r3, s0
mov r1.z, r4.y
mad r3.xy, r30, c2.zx, v0
texld r4, r3, s0
mov r1.w, r4.y
mad r3.xy, r30, c2.yy, v0
texld r4, r3, s0
mov r2.x, r4.y
mad r3.xy, r30, c2.xy, v0
texld r4, r3, s0
mov r2.y, r4.y
mad r3.xy, r30, c2.yx, v0
texld r4, r3, s0
mov r2.z, r4.y
mad r3.xy, r30, c2.xx, v0
texld r4, r3, s0
mov r2.w, r4.y
// Local contrast; r29.x < 0: too little, the pixel stays.
max r5.x, r1.x, r1.y
max r5.y, r1.z, r1.w
max r5.x, r5.x, r5.y
max r5.x, r5.x, r0.y
min r5.y, r1.x, r1.y
min r5.z, r1.z, r1.w
min r5.y, r5.y, r5.z
min r5.y, r5.y, r0.y
add r5.z, r5.x, -r5.y
mul r5.w, r5.x, c1.x
max r5.w, r5.w, c1.y
add r29.x, r5.z, -r5.w
// Edge direction: r29.y >= 0 for a horizontal edge.
add r6.x, r1.x, r1.w
add r6.y, r1.y, r1.z
add r6.z, r2.y, r2.w
add r6.w, r2.x, r2.y
add r7.x, r2.x, r2.z
add r7.y, r2.z, r2.w
mad r8.x, r0.y, c3.y, r6.x
mad r8.y, r0.y, c3.y, r6.y
mad r8.z, r1.z, c3.y, r6.z
mad r8.w, r1.x, c3.y, r6.w
mad r9.x, r1.y, c3.y, r7.x
mad r9.y, r1.w, c3.y, r7.y
abs r8, r8
abs r9.xy, r9
mad r10.x, r8.x, c3.x, r8.z
mad r10.y, r8.y, c3.x, r8.w
add r10.x, r10.x, r9.x
add r10.y, r10.y, r9.y
add r29.y, r10.x, -r10.y
// Sub-pixel blend amount C.
add r11.x, r6.x, r6.y
add r11.y, r7.x, r6.z
mad r11.x, r11.x, c3.x, r11.y
mad r11.x, r11.x, c1.w, -r0.y
max r11.z, r5.z, c5.x
rcp r11.z, r11.z
abs r11.x, r11.x
mul_sat r11.x, r11.x, r11.z
// Across the edge: the two neighbours, the steeper side (r29.z >= 0: the first) and the step towards it.
cmp r12.x, r29.y, r1.x, r1.y
cmp r12.y, r29.y, r1.w, r1.z
cmp r12.z, r29.y, r30.y, r30.x
add r13.x, r12.x, -r0.y
add r13.y, r12.y, -r0.y
add r13.z, r12.x, r0.y
add r13.w, r12.y, r0.y
abs r14.xy, r13.xy
add r29.z, r14.x, -r14.y
max r14.z, r14.x, r14.y
cmp r12.z, r29.z, -r12.z, r12.z
cmp r13.z, r29.z, r13.z, r13.w
mul r14.w, r14.z, c3.w
mad r15.x, r13.z, -c2.w, r0.y
// Along the edge: the search step, and the start half a pixel across.
cmp r16.x, r29.y, r30.x, c2.z
cmp r16.y, r29.y, c2.z, r30.y
mul r17.x, r12.z, c2.w
cmp r19.x, r29.y, c2.z, r17.x
cmp r19.y, r29.y, r17.x, c2.z
add r18.xy, v0, r19
add r20.xy, r18, -r16
add r21.xy, r18, r16
mad r11.y, r11.x, c3.y, c3.z
mul r11.z, r11.x, r11.x
mul r11.y, r11.y, r11.z
texld r22, r20, s0
texld r23, r21, s0
mad r24.x, r13.z, -c2.w, r22.y
mad r24.y, r13.z, -c2.w, r23.y
// Step of c4.x texels for each side that has not reached the edge's end.
abs r25.xy, r24
add r25.xy, r25, -r14.w
mul r26.xy, r16, c4.x
add r27.xy, r20, -r26
cmp r20.xy, r25.x, r20, r27
add r27.xy, r21, r26
cmp r21.xy, r25.y, r21, r27
texld r22, r20, s0
texld r23, r21, s0
mad r27.x, r13.z, -c2.w, r22.y
mad r27.y, r13.z, -c2.w, r23.y
cmp r24.x, r25.x, r24.x, r27.x
cmp r24.y, r25.y, r24.y, r27.y
// Step of c4.y texels for each side that has not reached the edge's end.
abs r25.xy, r24
add r25.xy, r25, -r14.w
mul r26.xy, r16, c4.y
add r27.xy, r20, -r26
cmp r20.xy, r25.x, r20, r27
add r27.xy, r21, r26
cmp r21.xy, r25.y, r21, r27
texld r22, r20, s0
texld r23, r21, s0
mad r27.x, r13.z, -c2.w, r22.y
mad r27.y, r13.z, -c2.w, r23.y
cmp r24.x, r25.x, r24.x, r27.x
cmp r24.y, r25.y, r24.y, r27.y
// Step of c4.z texels for each side that has not reached the edge's end.
abs r25.xy, r24
add r25.xy, r25, -r14.w
mul r26.xy, r16, c4.z
add r27.xy, r20, -r26
cmp r20.xy, r25.x, r20, r27
add r27.xy, r21, r26
cmp r21.xy, r25.y, r21, r27
texld r22, r20, s0
texld r23, r21, s0
mad r27.x, r13.z, -c2.w, r22.y
mad r27.y, r13.z, -c2.w, r23.y
cmp r24.x, r25.x, r24.x, r27.x
cmp r24.y, r25.y, r24.y, r27.y
// Step of c4.w texels for each side that has not reached the edge's end.
abs r25.xy, r24
add r25.xy, r25, -r14.w
mul r26.xy, r16, c4.w
add r27.xy, r20, -r26
cmp r20.xy, r25.x, r20, r27
add r27.xy, r21, r26
cmp r21.xy, r25.y, r21, r27
// Distances to both ends; the nearer end decides when its luma crosses the middle the other way.
add r26.x, v0.x, -r20.x
add r26.y, r21.x, -v0.x
add r27.x, v0.y, -r20.y
add r27.y, r21.y, -v0.y
cmp r26.xy, r29.y, r26, r27
cmp r28.x, r24.x, c2.z, c2.x
cmp r28.y, r24.y, c2.z, c2.x
cmp r28.z, r15.x, c2.z, c2.x
add r28.xy, r28, -r28.z
abs r28.xy, r28
add r17.y, r26.x, r26.y
rcp r17.y, r17.y
add r17.z, r26.x, -r26.y
cmp r17.z, r17.z, r28.y, r28.x
min r17.w, r26.x, r26.y
mad r17.w, r17.w, -r17.y, c2.w
mul r17.w, r17.w, r17.z
mul r11.y, r11.y, r11.y
mul r11.y, r11.y, c1.z
max r17.w, r17.w, r11.y
mul r17.w, r17.w, r12.z
cmp r19.x, r29.y, c2.z, r17.w
cmp r19.y, r29.y, r17.w, c2.z
add r19.xy, v0, r19
texld r19, r19, s0
cmp r0, r29.x, r19, r0
mov oC0, r0
