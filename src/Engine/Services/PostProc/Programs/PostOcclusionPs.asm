// Screen-space ambient occlusion from the scene depth: per pixel the view position and a normal from its four
// neighbours, then eight directions turned by a per-pixel random angle, four samples each, snapped to pixel
// centres, accumulating how far each rises above the highest angle seen so far (from 15 degrees), weighted down
// with distance up to the radius. Output 1 - occlusion. Coordinates here are the pixels' own (texel centres at
// half texels); every read adds the half texel the back end takes off. Literals keep to six decimals, as the
// translation writes them: distances are kept off zero by 0.000001.
ps_3_0
.const SsaoParams c0
.const ScreenDimsInv c1
.const ProjInv0 c2
.const ProjInv1 c3
.const ProjInv2 c4
.const ProjInv3 c5
.const ProjScale c6
def c7, 2, -1, 0.5, 1
def c8, 12.9898, 78.233, 43758.5, 0.001
def c9, 0.159154943, 6.28318531, -3.14159265, 0.785398163
def c10, 0.000001, 0.125, 0, 0.333333333
def c11, 1, 0, -1, 0
defi i0, 8, 0, 0, 0
defi i1, 4, 0, 0, 0
dcl_texcoord0 v0.xy
dcl_2d s0
// r31: half a texel (xy), a texel (zw); r30: the pixel's centre; r24: the target size.
mov r31.zw, c1.xyxy
mul r31.xy, c1, c7.z
add r30.xy, v0, -r31
rcp r24.x, c1.x
rcp r24.y, c1.y
// The view position P and the positions one pixel right, up, left and down, as differences from P.
add r25.xy, r30, r31
texld r25, r25, s0
mad r26.xy, r30, c7.x, c7.y
mul r27, c2, r26.x
mad r27, c3, -r26.y, r27
mad r27, c4, r25.x, r27
add r27, r27, c5
rcp r28.x, r27.w
mul r0.xyz, r27, r28.x
mad r20.xy, r31.zw, c11.xy, r30
add r25.xy, r20, r31
texld r25, r25, s0
mad r26.xy, r20, c7.x, c7.y
mul r27, c2, r26.x
mad r27, c3, -r26.y, r27
mad r27, c4, r25.x, r27
add r27, r27, c5
rcp r28.x, r27.w
mul r1.xyz, r27, r28.x
add r1.xyz, r1, -r0
mad r20.xy, r31.zw, c11.yz, r30
add r25.xy, r20, r31
texld r25, r25, s0
mad r26.xy, r20, c7.x, c7.y
mul r27, c2, r26.x
mad r27, c3, -r26.y, r27
mad r27, c4, r25.x, r27
add r27, r27, c5
rcp r28.x, r27.w
mul r2.xyz, r27, r28.x
add r2.xyz, r2, -r0
mad r20.xy, r31.zw, c11.zy, r30
add r25.xy, r20, r31
texld r25, r25, s0
mad r26.xy, r20, c7.x, c7.y
mul r27, c2, r26.x
mad r27, c3, -r26.y, r27
mad r27, c4, r25.x, r27
add r27, r27, c5
rcp r28.x, r27.w
mul r3.xyz, r27, r28.x
add r3.xyz, r3, -r0
mad r20.xy, r31.zw, c11.yx, r30
add r25.xy, r20, r31
texld r25, r25, s0
mad r26.xy, r20, c7.x, c7.y
mul r27, c2, r26.x
mad r27, c3, -r26.y, r27
mad r27, c4, r25.x, r27
add r27, r27, c5
rcp r28.x, r27.w
mul r4.xyz, r27, r28.x
add r4.xyz, r4, -r0
// The normal: the four cross products, each weighted by how little depth its two vectors span.
mov r5, c10.z
crs r20.xyz, r1, r2
nrm r21.xyz, r20
add r22.x, r1_abs.z, r2_abs.z
mad r22.x, r22.x, r22.x, c8.w
rcp r22.x, r22.x
mad r5.xyz, r21, r22.x, r5
crs r20.xyz, r2, r3
nrm r21.xyz, r20
add r22.x, r2_abs.z, r3_abs.z
mad r22.x, r22.x, r22.x, c8.w
rcp r22.x, r22.x
mad r5.xyz, r21, r22.x, r5
crs r20.xyz, r3, r4
nrm r21.xyz, r20
add r22.x, r3_abs.z, r4_abs.z
mad r22.x, r22.x, r22.x, c8.w
rcp r22.x, r22.x
mad r5.xyz, r21, r22.x, r5
crs r20.xyz, r4, r1
nrm r21.xyz, r20
add r22.x, r4_abs.z, r1_abs.z
mad r22.x, r22.x, r22.x, c8.w
rcp r22.x, r22.x
mad r5.xyz, r21, r22.x, r5
nrm r5.xyz, r5
// The random turn: frac(43758.5 sin(dot(p, (12.9898, 78.233)))), the sine's argument reduced to -pi .. pi.
mul r20.xy, r30, c8
add r20.x, r20.x, r20.y
mad r20.x, r20.x, c9.x, c7.z
frc r20.x, r20.x
mad r20.x, r20.x, c9.y, c9.z
sincos r21.xy, r20.x
mul r20.x, r21.y, c8.z
frc r6.x, r20.x
// The radius on screen, f, and f (W, H) / 3.
mad r20.x, r0.z, c6.z, c6.w
rcp r20.x, r20.x
mul r20.x, r20.x, c0.x
mul r20.x, r20.x, c6.x
mul r20.x, r20.x, c7.z
mul r6.y, r20.x, c1.x
mul r6.zw, r6.y, r24.xyxy
mul r6.zw, r6, c10.w
mul r7.y, r6.x, c9.y
mov r7.x, c10.z
rep i0
// The direction, its step in whole pixels, and the tangent T: towards the position one pixel along it, off N.
mad r20.x, r7.y, c9.x, c7.z
frc r20.x, r20.x
mad r20.x, r20.x, c9.y, c9.z
sincos r8.xy, r20.x
mul r9.xy, r8, r6.zw
add r9.xy, r9, c7.z
frc r20.xy, r9
add r9.xy, r9, -r20
mul r9.xy, r9, r31.zw
mul r23.xy, r8, r31.zw
add r20.xy, r30, r23
add r25.xy, r20, r31
texld r25, r25, s0
mad r26.xy, r20, c7.x, c7.y
mul r27, c2, r26.x
mad r27, c3, -r26.y, r27
mad r27, c4, r25.x, r27
add r27, r27, c5
rcp r28.x, r27.w
mul r10.xyz, r27, r28.x
add r10.xyz, r10, -r0
dp3 r21.x, r10, r5
mad r10.xyz, r5, -r21.x, r10
// The first sample one pixel along, plus the random share of the rest of the step.
add r21.xy, r9, -r23
mad r11.xy, r21, r6.x, r23
add r11.xy, r11, r30
mov r12.x, c0.y
rep i1
mul r20.xy, r11, r24
frc r21.xy, r20
add r20.xy, r20, -r21
add r20.xy, r20, c7.z
mul r20.xy, r20, r31.zw
add r25.xy, r20, r31
texld r25, r25, s0
mad r26.xy, r20, c7.x, c7.y
mul r27, c2, r26.x
mad r27, c3, -r26.y, r27
mad r27, c4, r25.x, r27
add r27, r27, c5
rcp r28.x, r27.w
mul r13.xyz, r27, r28.x
// V = S - P; h its elevation over the surface (0.5 behind the tangent); what rises above hmax adds.
add r14.xyz, r13, -r0
dp3 r15.x, r14, r14
max r15.x, r15.x, c10.x
rsq r15.y, r15.x
mul r15.x, r15.x, r15.y
add r15.x, r15.x, c10.x
rcp r15.z, r15.x
dp3 r16.x, r5, r14
mul r16.x, -r16.x, r15.z
dp3 r16.y, r10, r14
cmp r16.x, r16.y, r16.x, c7.z
rcp r17.x, c0.x
mul_sat r17.x, r15.x, r17.x
mad r17.x, -r17.x, r17.x, c7.w
add r17.y, r16.x, -r12.x
mul r17.z, r17.x, r17.y
cmp r17.z, r17.y, r17.z, c10.z
add r7.x, r7.x, r17.z
max r12.x, r12.x, r16.x
add r11.xy, r11, r9
endrep
add r7.y, r7.y, c9.w
endrep
mul r20.x, r7.x, c10.y
pow r20.x, r20.x, c0.z
mov_sat r20.x, r20.x
add r0.xyz, c7.w, -r20.x
mov r0.w, c7.w
mov oC0, r0
