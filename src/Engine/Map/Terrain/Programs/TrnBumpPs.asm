// For the normal-mapped shiny pixel programs: r5 the eye (the w of t5 to t7) reflected about the normal-map texel
// in r4, expanded to -1..1 and carried through the tangent frame (t5 to t7).
def c2, 2, -1, 0, 0
mad r4.xyz, r4, c2.x, c2.y
dp3 r5.x, t5, r4
dp3 r5.y, t6, r4
dp3 r5.z, t7, r4
mov r6.x, t5.w
mov r6.y, t6.w
mov r6.z, t7.w
dp3 r7.x, r5, r6
dp3 r7.y, r5, r5
rcp r7.y, r7.y
mul r7.x, r7.x, r7.y
add r7.x, r7.x, r7.x
mul r5.xyz, r5, r7.x
add r5.xyz, r5, -r6
