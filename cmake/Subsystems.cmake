# Subsystems and their source folders under src/. A folder belongs to one subsystem only.
vandrel_library(vd_base
  Base/Rtl Base/Compress Base/Os Base/Os/Linux Base/Os/Linux/Exe Base/Os/Linux/Exe/Nt
  Base/Os/Linux/Exe/ErrDump Main Param Pref Lang)
vandrel_library(vd_storage
  Base/Rtl/Exe Base/Services Base/Crypt Base/Os/Linux/Install Base/Os/Linux/Ime)
vandrel_library(vd_image
  Engine/Gr/Img Engine/Gr/Fnt)
vandrel_library(vd_platform
  Platform Platform/Registry Platform/Credentials Platform/MessageBox)

# Subsystems 1 and 2 call each other (start-up checks the install, the file layer opens archives).
target_link_libraries(vd_base PUBLIC vd_storage vd_platform)
target_link_libraries(vd_storage PUBLIC vd_base)
target_link_libraries(vd_image PUBLIC vd_base)
target_link_libraries(vd_platform PUBLIC vd_base)
