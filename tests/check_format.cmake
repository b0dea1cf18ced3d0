# Runs clang-format --dry-run -Werror on every C++ source and header of the
# tree's own folders; any file that clang-format would change fails the run
# with clang-format's own report of where.
# Usage: cmake -DCLANG_FORMAT=path -DROOT=source-dir -P check_format.cmake
set(folders src tests tools bench fuzz python examples)
set(files)
foreach(folder ${folders})
  if(EXISTS ${ROOT}/${folder})
    file(GLOB_RECURSE found ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
    list(APPEND files ${found})
  endif()
endforeach()
list(SORT files)
list(LENGTH files count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-format: some of the ${count} files differ from .clang-format (above)")
endif()
message(STATUS "clang-format: ${count} files as .clang-format wants them")
