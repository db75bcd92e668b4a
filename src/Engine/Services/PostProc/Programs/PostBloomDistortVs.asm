// The distortion grid: each vertex moves by three sine waves of the distance from the centre and of the two
// diagonals, damped to nothing over the outer tenth of the screen; the texture coordinates stay, so the picture
// warps with the grid while the screen edges hold. The bloom is read at the scene's coordinates: the program has
// only the scene's texel size.
vs_1_1
.const DistortAFT c0
.const ScreenDimsInv c7
def c1, 2, -2, -1, 1
def c2, 0, 1, 0.5, 1.41421356
def c3, 0.159154943, 2, -1, 10
// sin(pi t) = t (a1 + t^2 (a3 + t^2 (a5 + t^2 (a7 + t^2 a9)))): coefficients large enough for six decimals.
def c4, -5.16771278, 2.55016404, -0.599264529, 0.0821458866
def c6, 3.14159265, 0, 0, 0
def c5, 0.001, 0.333333333, 0, 0
dcl_position v0
// c = v - 0.5; d = |c|, 1 / d in r1.y
add r0.xy, v0.xy, -c2.z
mov r0.zw, c2.x
dp3 r1.x, r0, r0
rsq r1.y, r1.x
mul r3.x, r1.x, r1.y
add r2.x, r0.x, r0.y
add r2.y, r0.y, -r0.x
mul r3.yz, r2.xxy, c2.w
// Phases (d, u, w) F pi + T as t = phase / pi reduced to -1 .. 1, then sine by its odd series to the ninth power.
mov r4, c0
mad r3.xyz, r3, r4.y, r4.z
mov r5, c3
mad r3.xyz, r3, r5.x, c2.z
frc r3.xyz, r3
mad r3.xyz, r3, r5.y, r5.z
mul r6.xyz, r3, r3
mov r7, c4
mad r8.xyz, r6, r7.w, r7.z
mad r8.xyz, r8, r6, r7.y
mad r8.xyz, r8, r6, r7.x
mad r8.xyz, r8, r6, c6.x
mul r8.xyz, r8, r3
mul r8.xyz, r8, r4.x
// offset = (c / d) sd + sqrt 2 su (1, 1) + sqrt 2 sw (-1, 1)
mul r9.xy, r0.xy, r1.y
mul r9.xy, r9.xy, r8.x
mul r10.xy, r8.yz, c2.w
add r9.x, r9.x, r10.x
add r9.y, r9.y, r10.x
add r9.x, r9.x, -r10.y
add r9.y, r9.y, r10.y
// Edge weight, 0 below 0.001, over 3.
add r11.xy, c2.y, -v0.xy
min r11.xy, r11.xy, v0.xy
mul r11.xy, r11.xy, c3.w
min r11.xy, r11.xy, c2.y
mul r11.x, r11.x, r11.y
sge r11.y, r11.x, c5.x
mul r11.x, r11.x, r11.y
mul r11.x, r11.x, c5.y
mad r2.xy, r9.xy, r11.x, v0.xy
mad oPos.xy, r2.xy, c1.xy, c1.zw
mov oPos.zw, c2.xy
mov r0.xy, c7.xy
mad r0.xy, r0.xy, c2.z, v0.xy
mov oT0.xy, r0.xy
mov oT1.xy, r0.xy
