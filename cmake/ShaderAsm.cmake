# Shader programs of our own: tools/ShaderAsm.cpp assembles them from text into token arrays at build time.
# vandrel_shader_programs(<target> <header> <program.asm>...) makes the header in the build folder, where the
# target includes it by its name.
add_executable(shader_asm ${PROJECT_SOURCE_DIR}/tools/ShaderAsm.cpp)
target_include_directories(shader_asm PRIVATE ${PROJECT_SOURCE_DIR}/src)
set(VANDREL_SHADER_DIR ${CMAKE_BINARY_DIR}/generated/shaders)
file(MAKE_DIRECTORY ${VANDREL_SHADER_DIR})

function(vandrel_shader_programs target header)
  set(output ${VANDREL_SHADER_DIR}/${header})
  add_custom_command(OUTPUT ${output}
    COMMAND shader_asm ${output} ${ARGN}
    DEPENDS shader_asm ${ARGN}
    COMMENT "Assembling ${header}")
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${VANDREL_SHADER_DIR})
endfunction()

# vandrel_shader_materials(<target> <header> <material.mat>...) makes the material files of the descriptions
# (syntax at the head of tools/ShaderAsm.cpp) into the header, rebuilt when a program they name or a program of
# their folders changes.
function(vandrel_shader_materials target header)
  set(output ${VANDREL_SHADER_DIR}/${header})
  set(programs)
  foreach(material IN LISTS ARGN)
    get_filename_component(folder ${material} DIRECTORY)
    file(GLOB found CONFIGURE_DEPENDS ${folder}/*.asm)
    list(APPEND programs ${found})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${material})
    file(STRINGS ${material} named REGEX "^(vertex|pixel) ")
    foreach(line IN LISTS named)
      string(REGEX REPLACE "^(vertex|pixel) +([^ ]+).*" "\\2" program "${line}")
      get_filename_component(program ${folder}/${program} ABSOLUTE)
      list(APPEND programs ${program})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES programs)
  add_custom_command(OUTPUT ${output}
    COMMAND shader_asm --materials ${output} ${ARGN}
    DEPENDS shader_asm ${ARGN} ${programs}
    COMMENT "Writing the materials of ${header}")
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${VANDREL_SHADER_DIR})
endfunction()

# The post-processing passes' materials.
file(GLOB post_materials CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Engine/Services/PostProc/Programs/*.mat)
vandrel_shader_materials(vd_graphics PostProcMaterials.h ${post_materials})
# The footprints' relief material.
vandrel_shader_materials(vd_agentview AgentViewMaterials.h ${PROJECT_SOURCE_DIR}/src/AgentView/Programs/FootprintRelief.mat)
# The model materials' layer programs, and the glow program that programmed materials run.
file(GLOB model_materials CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Engine/Model/Programs/*.mat)
vandrel_shader_materials(vd_model ModelMaterials.h ${model_materials})
vandrel_shader_programs(vd_model ModelPrograms.h ${PROJECT_SOURCE_DIR}/src/Engine/Model/Programs/ModelGlowPs.asm)
# The terrain chunks' materials.
file(GLOB terrain_materials CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Engine/Map/Terrain/Programs/*.mat)
vandrel_shader_materials(vd_terrain TerrainMaterials.h ${terrain_materials})
# The terrain's programmed materials, for devices that take material programs.
set(terrain_programs ${PROJECT_SOURCE_DIR}/src/Engine/Map/Terrain/Programs)
vandrel_shader_programs(vd_terrain TerrainPrograms.h ${terrain_programs}/TrnProgBumpPs.asm
                        ${terrain_programs}/TrnProgBumpVs.asm ${terrain_programs}/TrnProgFullPs.asm
                        ${terrain_programs}/TrnProgLevelPs.asm ${terrain_programs}/TrnProgReflectPs.asm
                        ${terrain_programs}/TrnProgReflectVs.asm)
# The water's programs, and its one-pass material for devices without programmed multi-pass materials.
set(water_programs ${PROJECT_SOURCE_DIR}/src/Engine/Map/Water/Programs)
vandrel_shader_programs(vd_ground WaterPrograms.h ${water_programs}/WaterPass1Vs.asm ${water_programs}/WaterPass1Ps.asm
                        ${water_programs}/WaterPass2Vs.asm ${water_programs}/WaterPass2Ps.asm)
vandrel_shader_materials(vd_ground WaterMaterials.h ${water_programs}/WaterFresnel.mat)
# The sky domes' materials, and their programs for devices that build programmed materials.
file(GLOB env_materials CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Engine/Map/Env/Programs/*.mat)
vandrel_shader_materials(vd_ground EnvSkyMaterials.h ${env_materials})
file(GLOB env_programs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Engine/Map/Env/Programs/*.asm)
vandrel_shader_programs(vd_ground EnvSkyPrograms.h ${env_programs})
# The ground-cover clusters' two-texture materials, and their programs for devices that build programmed materials.
set(zone_programs ${PROJECT_SOURCE_DIR}/src/Engine/Map/Zones/Programs)
file(GLOB zone_materials CONFIGURE_DEPENDS ${zone_programs}/*.mat)
vandrel_shader_materials(vd_ground ZoneMaterials.h ${zone_materials})
vandrel_shader_programs(vd_ground ZonePrograms.h ${zone_programs}/ZnClusterPs.asm ${zone_programs}/ZnClusterVs.asm
                        ${zone_programs}/ZnClusterWindVs.asm)
# The skill icon's normal and greyed materials.
file(GLOB skill_icon_materials CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/Ui/Game/Controls/Programs/*.mat)
vandrel_shader_materials(vd_game_controls GmCtlSkImageMaterials.h ${skill_icon_materials})
