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
