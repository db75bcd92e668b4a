# The controls' layout, lists and mark-up text; the camera over the terrain of the default map; the in-game view's
# frame on the OpenGL ES device over a map from the map's writers; the game stage starts the modules as the client's
# start-up does.
set(BENCH_LIBS vd_controls vd_ui vd_app vd_terrain vd_graphics vd_terrainwriter)
# The world map's tags: 877 synthetic maps spread over world 2 on a grid of 31 columns, of types 0, 2 and 5 in turn
# (the program's own tables place no map in any world).
set(types 0 2 5)
set(missions "table MissionClientData s_missionClientData 31 877\n")
foreach(i RANGE 876)
  math(EXPR x "100 + (${i} % 31) * 190")
  math(EXPR y "100 + (${i} / 31) * 150")
  math(EXPR kind "${i} % 3")
  list(GET types ${kind} type)
  string(APPEND missions "{0 2 0 ${type} 0 0 1 8 1 8 0 4 1 20 0 877 ${x} ${y} 4*0 4*0 0 0 0 100298 100298}\n")
endforeach()
bench_write_data(${CMAKE_BINARY_DIR}/generated/BenchUiMissions.txt "${missions}")
# The effect list's skills: 64 synthetic skills from 3000 on, of the skill types 1 to 29 in a scrambled order (the program's own
# table gives every skill type 0); the skills below stay the program's.
set(skills "table SkillData s_skill 49 3434\n3000*none\n")
foreach(i RANGE 63)
  math(EXPR id "3000 + ${i}")
  math(EXPR type "1 + (${i} * 7) % 29")
  string(APPEND skills "{${id} 1 0 ${type} 0x0 4*0 0x0 0 51 48 3434 4*0 99 17*0 6*2077 3*0 3*0 0}\n")
endforeach()
# The skill descriptions' skills: 370 synthetic skills from 3064 on, of the types with a type line (and 17, with
# none) in turn, every attribute and none, one in 37 a title's; numbers that scale with the rank, and ones that do not.
set(typed 1 2 3 4 5 6 7 8 9 10 11 12 13 15 16 17 19 20 21 23 24 25 26 27 28 29)
foreach(i RANGE 369)
  math(EXPR id "3064 + ${i}")
  math(EXPR kind "${i} % 26")
  list(GET typed ${kind} type)
  math(EXPR attribute "${i} % 52")
  math(EXPR every37 "${i} % 37")
  set(title 48)
  if(every37 EQUAL 0)
    math(EXPR title "${i} % 48")
  endif()
  math(EXPR low1 "${i} % 40 + 5")
  math(EXPR high1 "${low1} * 3")
  math(EXPR low2 "${i} % 7 + 1")
  math(EXPR high2 "${low2} + (${i} % 2) * 10")
  math(EXPR low3 "${i} % 13")
  string(APPEND skills "{${id} 1 0 ${type} 0x0 4*0 0x0 0 ${attribute} ${title} 3434 4*0 99 5*0 ${low3} ${low3} 4*0 "
                       "${low1} ${high1} ${low2} ${high2} 2*0 6*2077 3*0 100298 100298 100298 0}\n")
endforeach()
bench_write_data(${CMAKE_BINARY_DIR}/generated/BenchUiSkills.txt "${skills}")
# The PvP item list's rows: 339 type-5 weapons of any profession on every list (the program's own table has none),
# row i needing attribute 17 at rank i % 16.
set(pvp "table uint32_t s_itemPvpCode 1 *\n")
foreach(rank RANGE 15)
  math(EXPR code "0x27901100 + ${rank}" OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND pvp "{${code}}\n")
endforeach()
string(APPEND pvp "table ItemPvpItem s_itemPvpItem 9 340\n{0 100298 2 0 11 0 0 0 null}\n")
foreach(i RANGE 1 339)
  math(EXPR rank "${i} % 16")
  math(EXPR file "5000 + ${i}")
  math(EXPR name "42000 + ${i}")
  string(APPEND pvp "{${file} ${name} 5 0 11 0xFFFFFFFF 0 1 @s_itemPvpCode.${rank}}\n")
endforeach()
bench_write_data(${CMAKE_BINARY_DIR}/generated/BenchUiPvp.txt "${pvp}")
set(BENCH_CONST_TABLES ${CMAKE_BINARY_DIR}/generated/BenchUiMissions.txt
                       ${CMAKE_BINARY_DIR}/generated/BenchUiSkills.txt ${CMAKE_BINARY_DIR}/generated/BenchUiPvp.txt)
