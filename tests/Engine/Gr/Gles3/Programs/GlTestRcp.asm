vs_1_1
rcp r1.w, r0.wwww
