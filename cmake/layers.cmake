# Each layer is its own library, and each sees only the headers of the layers
# below it: a layer's include root holds links to its own headers only, so an
# include that runs back up (the door kit reaching into the listing, say)
# does not compile.
set(DOOR_LAYER_ROOT "${CMAKE_BINARY_DIR}/layers")

# Links every header of `source_dir` into <root>/<layer>/<prefix>/.
function(door_layer_headers layer source_dir prefix)
  set(dir "${DOOR_LAYER_ROOT}/${layer}/${prefix}")
  file(REMOVE_RECURSE "${DOOR_LAYER_ROOT}/${layer}")
  file(MAKE_DIRECTORY "${dir}")
  file(GLOB headers CONFIGURE_DEPENDS "${source_dir}/*.h")
  foreach(header IN LISTS headers)
    get_filename_component(name "${header}" NAME)
    file(CREATE_LINK "${header}" "${dir}/${name}" SYMBOLIC)
  endforeach()
endfunction()
